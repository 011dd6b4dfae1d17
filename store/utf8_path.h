#pragma once
// Texts are UTF-8 everywhere in the program; std::filesystem::path built from a
// narrow string would read it in the Windows ANSI code page instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace vartelo {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace vartelo
