#ifdef _WIN32

#include "messenger/win32_window_system.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "messenger/win32_text.h"
#include "messenger/windows_command_line.h"

namespace vartelo {

namespace {

// Owns one kernel handle (process or thread) and closes it.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~UniqueHandle() {
        if (m_handle) CloseHandle(m_handle);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

HWND toHwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}
WindowHandle fromHwnd(HWND window) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

std::wstring titleOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[257] = {};
    const int copied = GetClassNameW(window, name, 257);
    return std::wstring(name, static_cast<std::size_t>(std::max(copied, 0)));
}

// A window tree can change while we walk it; no real window has this many children.
constexpr std::size_t kMaxChildren = 100000;
// A chat header holds a nick; anything longer is not one.
constexpr DWORD_PTR kMaxText = 1 << 20;

}  // namespace

WindowHandle Win32WindowSystem::findWindow(const std::string& windowClass, const std::string& title) {
    const auto wideClass = wideFromUtf8(windowClass);
    const auto wideTitle = wideFromUtf8(title);
    if (!wideClass || !wideTitle || wideClass->empty()) return 0;
    // FindWindowEx compares case-insensitively; go on past windows that differ in case.
    HWND after = nullptr;
    for (std::size_t seen = 0; seen < kMaxChildren; ++seen) {
        HWND found = FindWindowExW(nullptr, after, wideClass->c_str(), wideTitle->c_str());
        if (!found) return 0;
        if (className(found) == *wideClass && titleOf(found) == *wideTitle) return fromHwnd(found);
        after = found;
    }
    return 0;
}

std::vector<WindowHandle> Win32WindowSystem::children(WindowHandle window) {
    std::vector<WindowHandle> result;
    HWND parent = toHwnd(window);
    if (!window || !IsWindow(parent)) return result;
    for (HWND child = GetWindow(parent, GW_CHILD); child && result.size() < kMaxChildren;
         child = GetWindow(child, GW_HWNDNEXT)) {
        result.push_back(fromHwnd(child));
    }
    return result;
}

bool Win32WindowSystem::setText(WindowHandle window, const std::string& text) {
    HWND target = toHwnd(window);
    const auto wide = wideFromUtf8(text);
    if (!window || !wide || !IsWindow(target)) return false;
    const auto limit = static_cast<UINT>(std::clamp<long long>(m_setTextLimit.count(), 1, 0x7fffffff));
    DWORD_PTR handled = 0;
    // WM_SETTEXT's string is copied into the receiving process by the system.
    const LRESULT sent = SendMessageTimeoutW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide->c_str()),
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, limit, &handled);
    return sent != 0;
}

std::optional<std::string> Win32WindowSystem::windowText(WindowHandle window) {
    HWND target = toHwnd(window);
    if (!window || !IsWindow(target)) return std::nullopt;
    const auto limit = static_cast<UINT>(std::clamp<long long>(m_setTextLimit.count(), 1, 0x7fffffff));
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(target, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, limit, &length))
        return std::nullopt;
    if (length > kMaxText) return std::nullopt;
    // One character of room beyond the length (and the NUL): a text that grew
    // between the two messages fills it and is refused instead of being read
    // cut short, where a prefix could pass for another nick.
    std::wstring text(static_cast<std::size_t>(length) + 2, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(target, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, limit, &copied))
        return std::nullopt;
    if (copied > length) return std::nullopt;
    text.resize(static_cast<std::size_t>(copied));
    return utf8FromWide(text);
}

bool Win32WindowSystem::postEnter(WindowHandle window) {
    if (!window) return false;
    return PostMessageW(toHwnd(window), WM_KEYDOWN, VK_RETURN, 0) != 0;
}

bool Win32WindowSystem::runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds limit) {
    const auto line = windowsCommandLine(program, arguments);
    if (!line) return false;
    const auto wideProgram = wideFromUtf8(program);
    auto wideLine = wideFromUtf8(*line);
    if (!wideProgram || !wideLine) return false;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    // The application name is given apart, so an unquoted path with spaces can
    // never be read as "C:\Program" plus arguments; no shell is involved.
    if (!CreateProcessW(wideProgram->c_str(), wideLine->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        return false;
    }
    UniqueHandle process(started.hProcess);
    UniqueHandle thread(started.hThread);
    const auto wait = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
    WaitForSingleObject(process.get(), wait);
    return true;
}

}  // namespace vartelo

#endif
