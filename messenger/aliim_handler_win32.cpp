#ifdef _WIN32

#include <windows.h>

#include "messenger/aliim_handler.h"
#include "messenger/win32_text.h"

namespace vartelo {

std::optional<std::string> registeredAliimCommand() {
    constexpr const wchar_t* kKey = L"aliim\\Shell\\Open\\Command";
    // RRF_RT_REG_SZ also takes a REG_EXPAND_SZ value and expands it, as installers
    // often register "%ProgramFiles%\...".
    constexpr DWORD kFlags = RRF_RT_REG_SZ;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD bytes = 0;
        LSTATUS status = RegGetValueW(HKEY_CLASSES_ROOT, kKey, nullptr, kFlags, nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS) return std::nullopt;
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        status = RegGetValueW(HKEY_CLASSES_ROOT, kKey, nullptr, kFlags, nullptr, value.data(), &bytes);
        if (status == ERROR_MORE_DATA) continue;  // changed between the two reads
        if (status != ERROR_SUCCESS) return std::nullopt;
        value.resize(bytes / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0') value.pop_back();
        return utf8FromWide(value);
    }
    return std::nullopt;
}

}  // namespace vartelo

#endif
