#pragma once
// Looks for card codes in the clear in every file under a folder: the data
// folder keeps them sealed, its log and side files never hold them.

#include <filesystem>
#include <string>
#include <vector>

#include "soak/world.h"

namespace vartelo::soak {

// Every (file, code) where the code's bytes stand in the file; codes shorter
// than 6 bytes are not looked for (they would match by chance). A file that
// cannot be read is skipped.
std::vector<ClearTextFind> findCodesInClear(const std::filesystem::path& folder, const std::vector<std::string>& codes);

}  // namespace vartelo::soak
