#include "imsim_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "messenger/process_runner.h"
#include "messenger/window_service_client.h"

extern char** environ;

namespace vartelo::testing {

std::string imSimPath() {
    return IMSIM_PATH;
}

std::filesystem::path freshDirectory(const std::string& name) {
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path base = tmp != nullptr && tmp[0] == '/' ? tmp : std::filesystem::temp_directory_path();
    auto dir = base / (name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    return dir;
}

ImSimProcess::ImSimProcess(const std::filesystem::path& directory, const std::string& layout,
                           const std::string& openDelay, const std::filesystem::path& socket)
    : m_socket(socket.empty() ? directory / "aliim.sock" : socket), m_transcript(directory / "transcript.jsonl") {
    setenv("XDG_RUNTIME_DIR", directory.c_str(), 1);
    std::vector<std::string> args{imSimPath(),    "serve",  "--socket",     m_socket.string(),
                                  "--layout",     layout,   "--transcript", m_transcript.string(),
                                  "--open-delay", openDelay};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
    m_pid = pid;
    WindowServiceClient probe(m_socket);
    for (int i = 0; i < 500 && !m_ready; ++i) {
        m_ready = probe.exchange(R"({"op":"requests"})").has_value();
        if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

ImSimProcess::~ImSimProcess() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
}

std::vector<nlohmann::json> ImSimProcess::sent() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(m_transcript);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

nlohmann::json ImSimProcess::call(const nlohmann::json& request) const {
    WindowServiceClient client(m_socket);
    const auto reply = client.exchange(request.dump());
    if (!reply) return nlohmann::json{{"ok", false}, {"error", "unreachable"}};
    return nlohmann::json::parse(*reply);
}

int handOver(const std::filesystem::path& socket, const std::string& address) {
    const auto outcome =
        runProgramAndWait(imSimPath(), {"--socket", socket.string(), address}, std::chrono::milliseconds{5000});
    return outcome.finished ? outcome.exitCode : -1;
}

}  // namespace vartelo::testing
