#pragma once
// A group robot on 127.0.0.1 that checks what it receives the way the real one
// documents it, and answers as the real one does: 企业微信 and 钉钉 with
// errcode/errmsg, 飞书 with code/msg. It can also refuse everything or hold
// requests without answering.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vartelo::test {

enum class Robot { WeCom, DingTalk, Feishu, Webhook };

struct Received {
    std::string path;
    std::string target;  // path and query as sent
    std::multimap<std::string, std::string> params;
    std::string contentType;
    std::string body;
    std::string verdict;  // empty: the message is as documented
};

class RobotReceiver {
public:
    enum class Mode { Accept, Refuse, Hang };

    RobotReceiver(Robot robot, std::string secret = {});
    ~RobotReceiver();

    void setMode(Mode mode);
    std::string url() const;  // the robot's webhook address, with its key
    std::vector<Received> received() const;
    std::size_t count() const;
    // Lets every held request go (it is then answered as refused).
    void release();

private:
    std::string check(const httplib::Request& req) const;

    Robot m_robot;
    std::string m_secret;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    bool m_release = false;
    Mode m_mode = Mode::Accept;
    std::vector<Received> m_received;
};

// HMAC-SHA256 and base64 by OpenSSL's EVP calls, apart from the program's own.
std::string referenceSignature(const std::string& key, const std::string& message);

}  // namespace vartelo::test
