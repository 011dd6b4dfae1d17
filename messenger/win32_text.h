#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary. Windows only.
#ifdef _WIN32

#include <optional>
#include <string>

namespace vartelo {

// nullopt for bytes that are not UTF-8: a mangled nick must not match a window.
std::optional<std::wstring> wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);

}  // namespace vartelo

#endif
