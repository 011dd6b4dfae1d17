#include "tools/market-sim/sim_process.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace vartelo::marketsim {

namespace {

// The first line the child prints, within the wait limit.
std::string readFirstLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A remainder under 1 ms is rounded up to 1 ms so that poll waits instead of returning at
        // once. A timed-out poll goes back to the deadline check.
        if (poll(&pfd, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
        char c = 0;
        ssize_t n = read(fd, &c, 1);
        // A read of 0 means end of file, since the parent closed its write end. A line cut short
        // by end of file or by the deadline is discarded and the empty string is returned.
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

// Both timeouts are in seconds: 5 to connect and 10 to read.
httplib::Client client(int port) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(5);
    cli.set_read_timeout(10);
    return cli;
}

}  // namespace

// A compile-time path wins. Otherwise the path is built from VARTELO_BUILD_DIR, falling back to
// the current directory.
std::string SimProcess::defaultBinary() {
#ifdef VARTELO_MARKET_SIM_BINARY
    return VARTELO_MARKET_SIM_BINARY;
#else
    const char* build = std::getenv("VARTELO_BUILD_DIR");
    return std::string(build ? build : ".") + "/tools/market-sim/market-sim";
#endif
}

SimProcess::SimProcess(std::vector<std::string> args, std::string binary) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. dup2 gives the child a stdout without that
    // flag. Each early return leaves no pid and no port recorded.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The caller's arguments follow "--port 0", and main keeps the last --port it parses, so a
    // --port among args wins.
    std::vector<std::string> words{binary, "--port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which live until after posix_spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the write end here lets the child's exit show up at once as end of file in
    // readFirstLine.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    m_pid = pid;
    std::string line = readFirstLine(fds[0], std::chrono::seconds(20));
    close(fds[0]);
    // atoi turns an empty or non-numeric line into 0, which the range check rejects, so m_port is
    // set only for a real port.
    int port = std::atoi(line.c_str());
    if (port > 0 && port <= 65535) m_port = port;
}

SimProcess::~SimProcess() {
    // Sends SIGTERM and polls every 10 ms for up to 10 seconds. After that it sends SIGKILL and
    // waits without a limit, so the child is reaped in both cases.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

std::string SimProcess::host() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string SimProcess::url(const std::string& path) const {
    return "http://" + host() + path;
}

// Returns a null value on transport failure or a non-200 status, and a discarded value when the
// body is not JSON.
nlohmann::json SimProcess::getJson(const std::string& path) const {
    auto cli = client(m_port);
    auto res = cli.Get(path.c_str());
    if (!res || res->status != 200) return nlohmann::json();
    return nlohmann::json::parse(res->body, nullptr, false);
}

bool SimProcess::postJson(const std::string& path, const nlohmann::json& body) const {
    auto cli = client(m_port);
    auto res = cli.Post(path.c_str(), body.dump(), "application/json");
    return res && res->status == 200;
}

bool SimProcess::addOrders(const std::vector<SimOrder>& orders) {
    nlohmann::json list = nlohmann::json::array();
    for (const SimOrder& o : orders) {
        list.push_back({{"orderNumber", o.orderNumber},
                        {"orderId", o.orderId},
                        {"itemTitle", o.itemTitle},
                        {"price", o.price},
                        {"quantity", o.quantity},
                        {"buyerNick", o.buyerNick},
                        {"option", o.option},
                        {"refundRequested", o.refundRequested}});
    }
    return postJson("/__sim/orders", list);
}

nlohmann::json SimProcess::orders() const {
    return getJson("/__sim/orders");
}
nlohmann::json SimProcess::ratings() const {
    return getJson("/__sim/ratings");
}
nlohmann::json SimProcess::requests() const {
    return getJson("/__sim/requests");
}

// Gives -1 when the answer is not an object or has no "count".
int SimProcess::confirmClicks() const {
    nlohmann::json answer = getJson("/__sim/confirm-clicks");
    return answer.is_object() ? answer.value("count", -1) : -1;
}

bool SimProcess::reset() {
    return postJson("/__sim/reset", nlohmann::json::object());
}
bool SimProcess::expireSession() {
    return postJson("/__sim/expire-session", nlohmann::json::object());
}
bool SimProcess::releaseHangs() {
    return postJson("/__sim/release-hangs", nlohmann::json::object());
}

bool SimProcess::setRefundRequested(const std::string& orderId, bool active) {
    return postJson("/__sim/refund-request", {{"orderId", orderId}, {"active", active}});
}

bool SimProcess::setPageLayout(const std::string& layout) {
    return postJson("/__sim/page-layout", {{"layout", layout}});
}

bool SimProcess::armConsignFailures(int count, const std::string& mode) {
    return postJson("/__sim/consign-failures", {{"count", count}, {"mode", mode}});
}

bool SimProcess::armSessionRenewals(int count) {
    return postJson("/__sim/renew-session", {{"count", count}});
}

// Gives a pair of empty strings on any failure; a missing key leaves its half empty.
std::pair<std::string, std::string> SimProcess::openSession() {
    auto cli = client(m_port);
    auto res = cli.Post("/__sim/session", "{}", "application/json");
    if (!res || res->status != 200) return {};
    nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
    if (!answer.is_object()) return {};
    return {answer.value("cookie2", std::string()), answer.value("_tb_token_", std::string())};
}

}  // namespace vartelo::marketsim
