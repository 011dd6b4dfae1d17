#pragma once
// `im-sim register`: makes im-sim the user's handler of aliim: addresses, the way
// a desktop records it: a .desktop file whose Exec runs im-sim with the
// address, and the x-scheme-handler/aliim default in mimeapps.list.

#include <filesystem>
#include <string>

namespace imsim {

inline constexpr const char* desktopFileName = "im-sim-aliim.desktop";

// $XDG_DATA_HOME / $XDG_CONFIG_HOME when set to an absolute path, else
// ~/.local/share / ~/.config.
std::filesystem::path dataHome();
std::filesystem::path configHome();

// One argument of an Exec line, quoted by the Desktop Entry rules when needed.
std::string execArgument(const std::string& argument);

// Sets key=value under [section] of an INI-like file (created when missing),
// keeping every other line.
bool setIniValue(const std::filesystem::path& file, const std::string& section, const std::string& key,
                 const std::string& value);

// Installs the handler for the program at executable; 0 on success.
int registerHandler(const std::filesystem::path& executable, std::string& error);

}  // namespace imsim
