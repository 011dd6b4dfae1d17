#pragma once
// Runs `im-sim serve` for one test in its own directory: its socket is also the
// default one (XDG_RUNTIME_DIR points there) so the hand-over finds it the way
// the registered handler would.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vartelo::testing {

std::string imSimPath();

// A fresh directory under the test's temporary directory.
std::filesystem::path freshDirectory(const std::string& name);

class ImSimProcess {
public:
    // layout: workbench, window, single or all. openDelay: milliseconds, or
    // "never" for a client that shows only the first chat asked for. socket:
    // instead of the default one in directory.
    ImSimProcess(const std::filesystem::path& directory, const std::string& layout, const std::string& openDelay,
                 const std::filesystem::path& socket = {});
    ImSimProcess(const std::filesystem::path& directory, const std::string& layout, int openDelayMs = 0,
                 const std::filesystem::path& socket = {})
        : ImSimProcess(directory, layout, std::to_string(openDelayMs), socket) {}
    ~ImSimProcess();
    ImSimProcess(const ImSimProcess&) = delete;
    ImSimProcess& operator=(const ImSimProcess&) = delete;

    bool running() const { return m_ready; }
    const std::filesystem::path& socket() const { return m_socket; }
    const std::filesystem::path& transcript() const { return m_transcript; }

    // Every line of the transcript so far.
    std::vector<nlohmann::json> sent() const;
    // One request of the window service.
    nlohmann::json call(const nlohmann::json& request) const;

private:
    std::filesystem::path m_socket, m_transcript;
    int m_pid = -1;
    bool m_ready = false;
};

// Runs `im-sim [--socket S] address` and returns its exit code.
int handOver(const std::filesystem::path& socket, const std::string& address);

}  // namespace vartelo::testing
