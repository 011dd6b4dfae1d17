#include "data_dir.h"

#include <system_error>

namespace vartelo::cli {

namespace {

bool holdsProgram(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::is_regular_file(dir / "vartelo", ec) ||
           std::filesystem::is_regular_file(dir / "vartelo.exe", ec);
}

}  // namespace

std::filesystem::path defaultDataDir(const std::filesystem::path& toolExecutable) {
    const auto toolDir = toolExecutable.parent_path();
    const auto toolsDir = toolDir.parent_path();
    const auto buildDir = toolsDir.parent_path();
    if (toolDir.filename() == "vartelo-cli" && toolsDir.filename() == "tools" && holdsProgram(buildDir))
        return buildDir / "data";
    return toolDir / "data";
}

}  // namespace vartelo::cli
