// Starting the client: an argument vector, never a shell, and a bounded wait.

#include "messenger/process_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>

#include "imsim_process.h"

namespace vartelo {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ProcessRunner, PassesEachArgumentWholeAndInterpretsNothing) {
    const auto dir = testing::freshDirectory("runner-args");
    const auto out = dir / "argv.txt";
    const auto marker = dir / "started-something-else";
    // sh is the program here, reading its positional parameters as data.
    const std::vector<std::string> awkward{
        "aliim:sendmsg?uid=cntaobaoa b&touid=cntaobaoc; touch " + marker.string(),
        "$(touch " + marker.string() + ")",
        "`touch " + marker.string() + "`",
        "two  spaces & | > <",
        "",
    };
    std::vector<std::string> args{"-c", "for a in \"$@\"; do printf '%s\\n' \"[$a]\"; done > \"$0\"", out.string()};
    args.insert(args.end(), awkward.begin(), awkward.end());

    const ProcessOutcome outcome = runProgramAndWait("/bin/sh", args, 5s);

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0);
    std::vector<std::string> expected;
    for (const auto& a : awkward) expected.push_back("[" + a + "]");
    EXPECT_EQ(linesOf(out), expected);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProcessRunner, ReportsAProgramThatCannotBeStarted) {
    EXPECT_FALSE(runProgramAndWait("", {}, 1s).started);
    EXPECT_FALSE(runProgramAndWait("/nonexistent/AliIM", {"aliim:x"}, 1s).started);
    // A path with arguments in it is a path, not a command line.
    EXPECT_FALSE(runProgramAndWait("/bin/true --version", {}, 1s).started);
}

TEST(ProcessRunner, EndsAndReapsAProcessStillRunningAtTheLimit) {
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"sleeps", {"-c", "exec sleep 30"}},
        {"ignores SIGTERM", {"-c", "trap '' TERM; while :; do sleep 1; done"}},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const ProcessOutcome outcome = runProgramAndWait("/bin/sh", c.args, 200ms);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(outcome.started) << c.name;
        EXPECT_FALSE(outcome.finished) << c.name;
        EXPECT_LT(elapsed, 3s) << c.name;
        // Nothing left behind: no child of ours is running or waiting to be reaped.
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << c.name;
        EXPECT_EQ(errno, ECHILD) << c.name;
    }
}

TEST(ProcessRunner, ReportsTheExitCode) {
    const ProcessOutcome outcome = runProgramAndWait("/bin/sh", {"-c", "exit 7"}, 5s);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 7);
}

}  // namespace
}  // namespace vartelo
