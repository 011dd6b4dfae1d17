#pragma once
// A whole file replaced so that it appears complete or not at all: a temporary
// file beside it, synced, renamed over it, and the folder synced.

#include <filesystem>
#include <string>

namespace vartelo {

// False with a message naming the cause; the old file (if any) is then untouched.
// A symbolic link is written through: the file it points at is replaced and the
// link is kept.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, std::string& error);

}  // namespace vartelo
