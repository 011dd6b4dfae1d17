#pragma once
// What the messenger bridge needs of the platform's windows and processes.
// Backends: im-sim's window service (here), Win32 (sellers' machines), and an
// in-process tree for unit tests.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vartelo {

using WindowHandle = std::uint64_t;  // 0: none

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Top-level window whose class and title are exactly these, or 0.
    virtual WindowHandle findWindow(const std::string& windowClass, const std::string& title) = 0;
    // Direct children in Z order (first child, then each next sibling).
    virtual std::vector<WindowHandle> children(WindowHandle window) = 0;
    // WM_SETTEXT, waited for. False when the window does not exist.
    virtual bool setText(WindowHandle window, const std::string& text) = 0;
    // WM_GETTEXT, waited for (bounded). nullopt when the window does not exist
    // or does not answer. A backend that cannot read texts leaves it so: the
    // bridge then never trusts a box whose buyer only a text could tell.
    virtual std::optional<std::string> windowText(WindowHandle /*window*/) { return std::nullopt; }
    // WM_KEYDOWN with VK_RETURN (13), posted.
    virtual bool postEnter(WindowHandle window) = 0;
    // Starts program with exactly these arguments (no shell, no splitting) and
    // waits for it to end, at most `limit`. False when it could not be started.
    virtual bool runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds limit) = 0;
};

}  // namespace vartelo
