#include "messenger/windows_command_line.h"

#include <algorithm>
#include <cstddef>

namespace vartelo {

namespace {

// CreateProcess's limit counts UTF-16 units; a UTF-8 byte never stands for more
// than one unit, so bytes are an upper bound that errs on the safe side.
constexpr std::size_t kMaxCommandLine = 32767;

}  // namespace

std::string quoteWindowsArgument(const std::string& argument) {
    std::string quoted;
    quoted.reserve(argument.size() + 2);
    quoted.push_back('"');
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // 2n+1 backslashes before a quote read back as n backslashes and a literal quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // Trailing backslashes precede the closing quote, so they are doubled too.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::optional<std::string> windowsCommandLine(const std::string& program, const std::vector<std::string>& arguments) {
    const auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (program.empty() || program.find('"') != std::string::npos || hasNul(program)) return std::nullopt;
    if (std::any_of(arguments.begin(), arguments.end(), hasNul)) return std::nullopt;

    std::string line = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        line.push_back(' ');
        line += quoteWindowsArgument(argument);
    }
    if (line.size() > kMaxCommandLine) return std::nullopt;
    return line;
}

}  // namespace vartelo
