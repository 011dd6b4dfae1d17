#pragma once
// The program's run on one data directory: the single-instance check, then the
// Application with its main window and the event loop. Expects a
// GuardedApplication (or any QApplication) to exist.

#include <filesystem>

namespace vartelo {

class Prompts;

// The exit code of the run. prompts null: the program's own message boxes.
int runProgram(const std::filesystem::path& dataDir, Prompts* prompts = nullptr);

}  // namespace vartelo
