#pragma once
// The soak's children: each in a session and process group of its own (the
// program's browser helpers go with it), ended with the harness if it dies.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vartelo::soak {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // argv[0] is the executable; standard output and error go to `output`
    // (appended); `environment` ("NAME=value") is added to the harness's own.
    // False when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& output,
               const std::vector<std::string>& environment = {});
    bool running();
    // The whole process group: SIGKILL at once, or SIGTERM with a grace time first.
    void kill();
    void stop(double graceSeconds = 5);
    pid_t pid() const { return m_pid; }
    // How it ended, once it has: "exit 3", "signal 11".
    const std::string& ending() const { return m_ending; }

private:
    void reap(bool wait);
    pid_t m_pid = -1;
    std::string m_ending;
};

// Runs a command to its end; its standard output in `out`, its standard
// error appended to `errors` when given. The exit status.
int runCommand(const std::vector<std::string>& argv, std::string* out = nullptr,
               const std::filesystem::path& errors = {});

}  // namespace vartelo::soak
