#pragma once
// The stand-in client's windows: top-level windows with class, title, text and
// children in Z order, the chat windows of each layout with their input boxes,
// and decoy siblings around every input box so that a wrong child path lands on
// a window that is not the chat's box. The workbench windows, which show one
// chat at a time, name its buyer in a header beside the input box.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace imsim {

using Handle = std::uint64_t;

enum class Layout { Workbench, Window, Single };

// "workbench", "window", "single", "all" (all three); nullopt when unknown.
std::optional<std::set<Layout>> parseLayouts(const std::string& name);
const char* layoutName(Layout layout);

struct SentLine {
    std::string seller, buyer, text, window;  // window: the layout's name, or "decoy"
};

class WindowTree {
public:
    using Sink = std::function<void(const SentLine&)>;

    WindowTree(std::set<Layout> layouts, Sink sink);

    // Shows the chat of seller with buyer in every window of the layouts.
    void openChat(const std::string& seller, const std::string& buyer);

    Handle find(const std::string& windowClass, const std::string& title) const;
    std::optional<std::vector<Handle>> children(Handle window) const;
    bool setText(Handle window, const std::string& text);
    // See ServeOptions::inputLimit.
    void setInputLimit(std::size_t units) { m_inputLimit = units; }
    std::optional<std::string> text(Handle window) const;
    // Enter (13) on an input box sends its text; on any other window it is
    // recorded as landing on a decoy.
    bool key(Handle window, int keyCode);
    bool closeTopWindow(Handle window);

    struct Info {
        std::string windowClass, title, text;
        Handle parent = 0;
        bool inputBox = false;
    };
    std::optional<Info> info(Handle window) const;

private:
    std::size_t m_inputLimit = 0;
    struct Window {
        std::string windowClass, title, text;
        Handle parent = 0;
        std::vector<Handle> children;
        bool inputBox = false;
        bool header = false;
        Handle top = 0;
    };
    struct Chat {  // what a top window shows
        Layout layout;
        std::string seller, buyer;
    };

    Handle add(Handle parent, const std::string& windowClass, const std::string& title);
    Handle topWindow(Layout layout, const std::string& seller, const std::string& buyer);
    void addDecoys(Handle parent, int depth);
    void removeTree(Handle window);

    std::set<Layout> m_layouts;
    Sink m_sink;
    std::map<Handle, Window> m_windows;
    std::vector<Handle> m_topLevel;  // Z order, front first
    std::map<Handle, Chat> m_chats;  // by top window
    Handle m_next = 0x10010;
};

}  // namespace imsim
