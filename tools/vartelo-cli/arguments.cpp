#include "arguments.h"

#include <string_view>

namespace vartelo::cli {

namespace {

struct ValueOption {
    std::string_view name;
    std::optional<std::string> Arguments::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"--data-dir", &Arguments::dataDir},
    {"--item", &Arguments::item},
    {"--csv", &Arguments::csv},
    {"--option", &Arguments::option},
};

}  // namespace

bool parseArguments(const std::vector<std::string>& args, Arguments& out, std::string& error) {
    out = Arguments{};
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is a word, as most tools treat it.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        if (arg == "--exact") {
            out.exact = true;
            continue;
        }
        if (arg == "--replace") {
            out.replace = true;
            continue;
        }
        const auto equals = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, equals);
        const ValueOption* option = nullptr;
        for (const auto& candidate : kValueOptions)
            if (candidate.name == name) option = &candidate;
        if (option == nullptr) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        auto& field = out.*(option->field);
        if (field) {
            error = "option " + std::string(name) + " given twice";
            return false;
        }
        if (equals != std::string::npos) {
            field = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like: an item
            // may well be called "-5折".
            field = args[++i];
        } else {
            error = "option " + std::string(name) + " needs a value";
            return false;
        }
    }
    return true;
}

}  // namespace vartelo::cli
