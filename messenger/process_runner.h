#pragma once
// Starting a program with an argument vector (never through a shell) and
// waiting for it, at most a given time.

#include <chrono>
#include <string>
#include <vector>

namespace vartelo {

struct ProcessOutcome {
    bool started = false;   // false: the program could not be started
    bool finished = false;  // ended by itself within the limit
    int exitCode = -1;      // when finished normally
};

// Runs program with exactly these arguments (argv[0] is the program path). A
// process still running at the limit is terminated and reaped, so that no
// stuck process outlives the wait.
ProcessOutcome runProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds limit);

}  // namespace vartelo
