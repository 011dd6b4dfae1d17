#include "messenger/process_runner.h"

// posix_spawn and waitpid: the Win32 backend starts its processes itself.
#if !defined(_WIN32)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace vartelo {

namespace {

using Clock = std::chrono::steady_clock;

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&m_attr);
        posix_spawn_file_actions_init(&m_actions);
        // The client reads nothing from us; give it no terminal input to wait on.
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Signals the caller may ignore or block (SIGPIPE for sockets) start at
        // their defaults in the client.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&m_attr, &none);
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* attributes() const { return &m_attr; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attr;
    posix_spawn_file_actions_t m_actions;
};

// waitpid without blocking until the deadline; true when the child was reaped.
bool reapBy(pid_t pid, Clock::time_point deadline, int& status) {
    auto pause = std::chrono::milliseconds{1};
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // not our child any more: nothing left to reap
        const auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{25});
    }
}

}  // namespace

ProcessOutcome runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit) {
    ProcessOutcome outcome;
    if (program.empty()) return outcome;

    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnAttributes spawn;
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), spawn.actions(), spawn.attributes(), argv.data(), environ) != 0)
        return outcome;
    outcome.started = true;

    int status = 0;
    if (reapBy(pid, Clock::now() + limit, status)) {
        outcome.finished = true;
        if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
        return outcome;
    }
    // A hand-over that hangs will not recover; ask it to end, then make it.
    kill(pid, SIGTERM);
    if (!reapBy(pid, Clock::now() + std::chrono::milliseconds{500}, status)) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return outcome;
}

}  // namespace vartelo

#endif
