#pragma once
// WindowSystem over the window service of im-sim, the stand-in seller client:
// one JSON line per request and one per reply on a Unix-domain socket. Each
// call opens its own connection, so calls from several threads do not mix.
//
// Requests: {"op":"find","class","title"} {"op":"children","window"}
// {"op":"settext","window","text"} {"op":"key","window","key"} {"op":"gettext","window"}
// {"op":"info","window"} {"op":"open","argv"} {"op":"requests"} {"op":"close","window"}.
// Replies carry "ok" and the result ("window", "children", "text", ...).

#include <filesystem>
#include <optional>
#include <string>

#include "messenger/window_system.h"

namespace vartelo {

class SettingsFile;

// $XDG_RUNTIME_DIR/aliim.sock when that directory is set (absolute), otherwise
// /tmp/aliim-<uid>.sock.
std::filesystem::path defaultWindowServiceSocket();

// The settings' 旺旺/窗口服务, or the default above when it is empty.
std::filesystem::path windowServiceSocket(const SettingsFile& settings);

class WindowServiceClient final : public WindowSystem {
public:
    explicit WindowServiceClient(std::filesystem::path socketPath,
                                 std::chrono::milliseconds ioLimit = std::chrono::milliseconds{5000});

    WindowHandle findWindow(const std::string& windowClass, const std::string& title) override;
    std::vector<WindowHandle> children(WindowHandle window) override;
    bool setText(WindowHandle window, const std::string& text) override;
    bool postEnter(WindowHandle window) override;
    bool runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit) override;

    // The window's current text; nullopt when it does not exist.
    std::optional<std::string> windowText(WindowHandle window) override;

    // One raw request line and its reply line (without the newlines); nullopt
    // when the service cannot be reached.
    std::optional<std::string> exchange(const std::string& requestLine);

    const std::filesystem::path& socketPath() const { return m_socketPath; }

private:
    std::filesystem::path m_socketPath;
    std::chrono::milliseconds m_ioLimit;
};

}  // namespace vartelo
