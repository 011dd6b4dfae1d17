#pragma once
// The WindowSystem of sellers' machines: the Win32 calls themselves. Texts are
// UTF-8 in the program and UTF-16 at the API. Compiled on Windows only.

#include <chrono>
#include <string>
#include <vector>

#include "messenger/window_system.h"

namespace vartelo {

class Win32WindowSystem final : public WindowSystem {
public:
    // A window title compared case-insensitively could belong to another buyer
    // ("Tom" and "tom" are two nicks), so the match is checked byte for byte.
    WindowHandle findWindow(const std::string& windowClass, const std::string& title) override;
    std::vector<WindowHandle> children(WindowHandle window) override;
    // Bounded by setTextLimit: a hung client must not stop the sender for good.
    bool setText(WindowHandle window, const std::string& text) override;
    // WM_GETTEXT to another process's window is copied back by the system;
    // bounded like setText.
    std::optional<std::string> windowText(WindowHandle window) override;
    bool postEnter(WindowHandle window) override;
    // The process is left running when the limit is reached: an aliim: start of
    // a client that was not running yet becomes the client itself.
    bool runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit) override;

    void setSetTextLimit(std::chrono::milliseconds limit) { m_setTextLimit = limit; }

private:
    std::chrono::milliseconds m_setTextLimit{5000};
};

}  // namespace vartelo
