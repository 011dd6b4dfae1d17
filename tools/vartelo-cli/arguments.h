#pragma once
// The command line, taken apart: words (commands and their operands) and the
// few options, which may stand anywhere. "--" ends the options, so that a name
// beginning with a dash can still be given.

#include <optional>
#include <string>
#include <vector>

namespace vartelo::cli {

struct Arguments {
    std::vector<std::string> words;
    std::optional<std::string> dataDir;  // --data-dir DIR
    std::optional<std::string> item;     // --item NAME
    std::optional<std::string> csv;      // --csv FILE
    std::optional<std::string> option;   // --option TEXT (规格)
    bool exact = false;                  // --exact
    bool replace = false;                // --replace
    bool help = false;                   // -h, --help
};

// False with a message for the user when the line cannot be read (an unknown
// option, an option without its value, an option given twice).
bool parseArguments(const std::vector<std::string>& args, Arguments& out, std::string& error);

}  // namespace vartelo::cli
