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

// A file made whole under another name (`made`, in the same folder, already
// synced) moved to `path` only when nothing is there yet, and the folder
// synced. False when `path` exists (then `made` is left as it is) or the move
// failed; `error` says which.
bool publishNewFile(const std::filesystem::path& made, const std::filesystem::path& path, std::string& error);

}  // namespace vartelo
