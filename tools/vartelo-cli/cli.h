#pragma once
// vartelo-cli as a function of its arguments.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace vartelo::cli {

struct Environment {
    std::filesystem::path executable;  // this tool, for the default data directory
    bool stderrIsTerminal = false;
};

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Environment& env);

}  // namespace vartelo::cli
