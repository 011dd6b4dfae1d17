#pragma once
// Runs the built vartelo-cli as a child process (argument vector, no shell) on a
// fresh temporary data directory, and reads back what it printed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store/record_table_store.h"
#include "store/utf8_path.h"
#include "tests/store/table_rows.h"

extern char** environ;

namespace vartelo::testing {

namespace fs = std::filesystem;

inline std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string u8(const fs::path& path) {
    return utf8OfPath(path);
}

struct CliResult {
    int status = -1;  // exit status; -1 when the child did not exit normally (a crash)
    std::string out;
    std::string err;
};

// One running vartelo-cli. stderrFd, when given, becomes the child's standard
// error instead of a capture file (a terminal, for the progress bar).
class CliProcess {
public:
    CliProcess(const fs::path& scratch, const std::vector<std::string>& args, int stderrFd = -1,
               const std::string& binary = VARTELO_CLI_BINARY)
        : m_outFile(scratch / "stdout"), m_errFile(scratch / "stderr") {
        fs::create_directories(scratch);
        std::vector<std::string> argv = {binary};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (stderrFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        const int rc = posix_spawn(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << binary;
            m_pid = -1;
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    ~CliProcess() {
        if (m_pid > 0) wait();
    }

    // Still running (not yet waited for).
    bool running() {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) == 0) return m_pid > 0;
        m_pid = -1;
        m_finished = status;
        return false;
    }

    CliResult wait() {
        CliResult result;
        int status = m_finished.value_or(0);
        if (m_pid > 0) {
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        } else if (!m_finished) {
            return result;
        }
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.out = fileBytes(m_outFile);
        result.err = fileBytes(m_errFile);
        return result;
    }

private:
    fs::path m_outFile;
    fs::path m_errFile;
    pid_t m_pid = -1;
    std::optional<int> m_finished;  // the status, when running() saw the end
};

inline fs::path makeTempDir() {
    static std::atomic<int> counter{0};
    static const unsigned run = std::random_device{}();
    const auto base =
        fs::temp_directory_path() / ("vartelo-cli-" + std::to_string(run) + "-" + std::to_string(counter++));
    fs::remove_all(base);
    fs::create_directories(base);
    return base;
}

class CliTest : public ::testing::Test {
protected:
    CliTest() : root(makeTempDir()), dataDir(root / "data"), store(dataDir) {}
    ~CliTest() override { fs::remove_all(root); }

    // vartelo-cli --data-dir <dataDir> args...
    CliResult cli(const std::vector<std::string>& args) {
        std::vector<std::string> full = {"--data-dir", u8(dataDir)};
        full.insert(full.end(), args.begin(), args.end());
        return cliBare(full);
    }
    CliResult cliBare(const std::vector<std::string>& args) { return CliProcess(root / "io", args).wait(); }

    fs::path table(const char* fileName) const { return dataDir / pathFromUtf8(fileName); }

    fs::path root;
    fs::path dataDir;
    RecordTableStore store;  // the same store code, to seed and to check
};

}  // namespace vartelo::testing
