#pragma once
// vartelo-cli as a function of its arguments.

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace vartelo {
class SecretStore;
}

namespace vartelo::cli {

struct Environment {
    std::filesystem::path executable;  // this tool, for the default data directory
    bool stderrIsTerminal = false;
    // The credential store holding the stock key; null: none (plain tables only).
    SecretStore* secrets = nullptr;
    std::istream* in = nullptr;  // what 'key restore' reads
};

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& env);

}  // namespace vartelo::cli
