#pragma once
// A raw TCP server on 127.0.0.1 for the engine's tests: it keeps every request
// exactly as it arrived, and either answers with scripted raw responses (by
// default an echo of the request) or never answers at all.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vartelo::test {

class LoopbackServer {
public:
    enum class Mode { Echo, Scripted, Silent };

    explicit LoopbackServer(Mode mode = Mode::Echo);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;

    // Scripted mode: the raw answers, used in turn; the last one repeats.
    void script(std::vector<std::string> responses);

    // Silent mode: sends `raw` on every connection still held open, late.
    void answerHeld(const std::string& raw);

    std::vector<std::string> requests() const;
    int acceptedConnections() const { return m_accepted.load(); }
    // Connections whose peer has closed them (the engine released its handle).
    int closedByPeer() const { return m_closedByPeer.load(); }

private:
    void serve();
    std::string nextResponse(const std::string& request);

    Mode m_mode;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_script;
    std::size_t m_scriptIndex = 0;
    std::string m_lateAnswer;  // guarded by m_mutex; sent by the serving thread
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_closedByPeer{0};
};

// The raw answer "HTTP/1.1 <status>" with the header lines given (each without
// CR LF), Content-Length and Connection: close added.
std::string rawResponse(const std::string& statusLine, const std::vector<std::string>& headers,
                        const std::string& body);

// Waits up to `limit` for `done`; for events that take a moment to show.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vartelo::test
