#pragma once
// Windows passes a process one command-line string; the started program's C
// runtime splits it back into arguments. To hand a program an argument vector
// unchanged we quote each piece by the runtime's rules, so that spaces, quotes,
// "&" or "?" inside a buyer's nick stay inside one argument.

#include <optional>
#include <string>
#include <vector>

namespace vartelo {

// One argument (not the first) inside double quotes: backslashes that precede a
// quote or the closing quote are doubled and each quote is escaped; everything
// else is copied as it is. Works on UTF-8 bytes (only ASCII bytes are special).
std::string quoteWindowsArgument(const std::string& argument);

// The program path in quotes, then each argument quoted, separated by one space.
// The runtime reads the program path up to the next quote without escapes, so
// a path holding a quote cannot be passed, and no piece may hold a NUL: nullopt
// then. Also nullopt above the 32767 characters CreateProcess accepts.
std::optional<std::string> windowsCommandLine(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vartelo
