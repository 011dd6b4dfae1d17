#pragma once
// Where the program keeps its tables, seen from the command-line tool.

#include <filesystem>

namespace vartelo::cli {

// The program's DataDir is "data" beside the vartelo executable. Installed, the
// tool sits beside vartelo; in a build tree it sits in tools/vartelo-cli/ two
// levels below it. So: when the tool's directory is tools/vartelo-cli and the
// directory two levels up holds vartelo, that directory's "data"; otherwise
// "data" beside the tool.
std::filesystem::path defaultDataDir(const std::filesystem::path& toolExecutable);

}  // namespace vartelo::cli
