#pragma once
// The program registered for the aliim: URI scheme: on Windows the default value
// of HKEY_CLASSES_ROOT\aliim\Shell\Open\Command; elsewhere the desktop's
// x-scheme-handler/aliim association and its .desktop file's Exec line.

#include <optional>
#include <string>

namespace vartelo {

// The registered command line as the platform stores it; nullopt when no
// handler is registered.
std::optional<std::string> registeredAliimCommand();

// The command text up to its first space (the client path the program stores).
std::string firstCommandPiece(const std::string& command);

}  // namespace vartelo
