#pragma once
// Whole-file reads and writes for the tool. A written file appears complete or
// not at all: a failure half way never leaves a truncated file behind.

#include <filesystem>
#include <string>

#include "store/atomic_file.h"

namespace vartelo::cli {

// The file's bytes, unchanged. False with a message naming the cause.
bool readFileBytes(const std::filesystem::path& path, std::string& bytes, std::string& error);

using ::vartelo::writeFileAtomically;

}  // namespace vartelo::cli
