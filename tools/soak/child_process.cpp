#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vartelo::soak {

namespace {

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    return raw;
}

std::string endingOf(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

ChildProcess::~ChildProcess() {
    kill();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& output,
                         const std::vector<std::string>& environment) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return false;
    std::vector<char*> raw = argvOf(argv);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        // The harness runs no other thread: setting the environment here is safe.
        for (const std::string& entry : environment) {
            const std::size_t eq = entry.find('=');
            ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) return false;
    m_pid = pid;
    m_ending.clear();
    return true;
}

void ChildProcess::reap(bool wait) {
    if (m_pid <= 0) return;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    if (done == m_pid) {
        m_ending = endingOf(status);
        // Whatever of its group is left (browser helpers) goes with it.
        ::kill(-m_pid, SIGKILL);
        m_pid = -1;
    }
}

bool ChildProcess::running() {
    reap(false);
    return m_pid > 0;
}

void ChildProcess::kill() {
    if (m_pid <= 0) return;
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    reap(true);
}

void ChildProcess::stop(double graceSeconds) {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
    while (running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill();
}

int runCommand(const std::vector<std::string>& argv, std::string* out, const std::filesystem::path& errors) {
    int fromChild[2];
    if (::pipe2(fromChild, O_CLOEXEC) != 0) return -1;
    std::vector<char*> raw = argvOf(argv);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        ::dup2(fromChild[1], 1);
        if (!errors.empty()) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
        }
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(fromChild[1]);
    std::string collected;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fromChild[0], buffer, sizeof buffer)) > 0;)
        collected.append(buffer, static_cast<std::size_t>(n));
    ::close(fromChild[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    if (out) *out = std::move(collected);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vartelo::soak
