#pragma once
// The few things the command-line tool asks of the operating system.

#include <filesystem>
#include <string>
#include <vector>

namespace vartelo::cli {

// The running executable, symbolic links resolved; empty when it cannot be told.
std::filesystem::path executablePath();

// A progress bar only makes sense to a person watching a terminal; in a pipe or
// a log file it would be noise.
bool stderrIsTerminal();

// The arguments as UTF-8, the program's text encoding. On Windows main()'s
// argv is in the ANSI code page and would mangle Chinese item names.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Lets a Windows console show the UTF-8 we print (std::cout and std::cerr,
// where they are a console, write UTF-16 to it); nothing elsewhere, and
// nothing to a pipe or a file, which get the UTF-8 bytes.
void prepareConsole();

}  // namespace vartelo::cli
