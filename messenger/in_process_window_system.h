#pragma once
// A window tree held in memory, for tests of the bridge: windows with class,
// title, text and children in Z order; set-text and Enter are recorded, and
// starting a program calls a function standing in for the client.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messenger/window_system.h"

namespace vartelo {

class InProcessWindowSystem final : public WindowSystem {
public:
    struct Event {
        enum class Kind { Run, SetText, Enter } kind;
        WindowHandle window = 0;
        std::string text;                    // SetText: the text; Enter: the box's text at that moment
        std::string program;                 // Run
        std::vector<std::string> arguments;  // Run
        std::chrono::milliseconds limit{0};  // Run
    };
    // Called for every program started; false: it could not be started.
    using Program = std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds limit)>;

    WindowHandle addTopWindow(const std::string& windowClass, const std::string& title);
    WindowHandle addChild(WindowHandle parent, const std::string& windowClass = "Child");
    // Adds children so that path (such as "3-6-2-3") exists below top, and
    // returns the window at its end.
    WindowHandle buildPath(WindowHandle top, const std::string& childPath);
    void removeWindow(WindowHandle window);  // with its children
    std::optional<std::string> text(WindowHandle window) const;
    // Changes a window's text as the client itself would (a chat header
    // switching to another contact); not recorded as an event.
    bool showText(WindowHandle window, const std::string& text);
    std::vector<Event> events() const;
    void setProgram(Program program);

    WindowHandle findWindow(const std::string& windowClass, const std::string& title) override;
    std::vector<WindowHandle> children(WindowHandle window) override;
    bool setText(WindowHandle window, const std::string& text) override;
    std::optional<std::string> windowText(WindowHandle window) override;
    bool postEnter(WindowHandle window) override;
    bool runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit) override;

private:
    struct Window {
        std::string windowClass, title, text;
        WindowHandle parent = 0;
        std::vector<WindowHandle> children;
    };
    WindowHandle addLocked(WindowHandle parent, const std::string& windowClass, const std::string& title);

    mutable std::mutex m_mutex;
    std::map<WindowHandle, Window> m_windows;
    std::vector<WindowHandle> m_topLevel;
    std::vector<Event> m_events;
    Program m_program;
    WindowHandle m_next = 1;
};

}  // namespace vartelo
