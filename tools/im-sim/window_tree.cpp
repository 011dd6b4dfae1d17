#include "window_tree.h"

#include <algorithm>

namespace imsim {

namespace {

struct LayoutShape {
    const char* windowClass;
    const char* childPath;
    // The first child of the chat pane (the input box's grandparent), or 0: a
    // window whose title names the buyer has no header.
    int headerPosition;
};

LayoutShape shapeOf(Layout layout) {
    switch (layout) {
        case Layout::Workbench:
            return {"StandardFrame", "3-6-2-3", 1};
        case Layout::Window:
            return {"StandardWindow", "4-5-2-3", 1};
        case Layout::Single:
            return {"StandardFrame", "7-2-3", 0};
    }
    return {"", "", 0};
}

std::string titleOf(Layout layout, const std::string& seller, const std::string& buyer) {
    switch (layout) {
        case Layout::Workbench:
            return seller + " - 客服工作台";
        case Layout::Window:
            return seller + "--客服工作台";
        case Layout::Single:
            return buyer + " - " + seller;
    }
    return {};
}

std::vector<int> positions(const std::string& childPath) {
    std::vector<int> result;
    std::size_t start = 0;
    while (start <= childPath.size()) {
        const std::size_t dash = std::min(childPath.find('-', start), childPath.size());
        result.push_back(std::stoi(childPath.substr(start, dash - start)));
        start = dash + 1;
    }
    return result;
}

// Wide enough that every variant's path finds windows below every layout's top
// window: a path meant for another layout lands on a decoy, not on nothing.
constexpr int pathFanOut = 8;
constexpr int decoyFanOut = 4;
constexpr int decoyDepth = 3;
const char* const containerClass = "SplitterBar";
const char* const editClass = "EditComponent";
const char* const headerClass = "StandardLabel";

}  // namespace

std::optional<std::set<Layout>> parseLayouts(const std::string& name) {
    if (name == "workbench") return std::set<Layout>{Layout::Workbench};
    if (name == "window") return std::set<Layout>{Layout::Window};
    if (name == "single") return std::set<Layout>{Layout::Single};
    if (name == "all") return std::set<Layout>{Layout::Workbench, Layout::Window, Layout::Single};
    return std::nullopt;
}

const char* layoutName(Layout layout) {
    switch (layout) {
        case Layout::Workbench:
            return "workbench";
        case Layout::Window:
            return "window";
        case Layout::Single:
            return "single";
    }
    return "";
}

WindowTree::WindowTree(std::set<Layout> layouts, Sink sink) : m_layouts(std::move(layouts)), m_sink(std::move(sink)) {}

Handle WindowTree::add(Handle parent, const std::string& windowClass, const std::string& title) {
    const Handle handle = m_next++;
    Window w;
    w.windowClass = windowClass;
    w.title = title;
    w.parent = parent;
    w.top = parent == 0 ? handle : m_windows.at(parent).top;
    m_windows.emplace(handle, std::move(w));
    if (parent != 0) m_windows.at(parent).children.push_back(handle);
    return handle;
}

void WindowTree::addDecoys(Handle parent, int depth) {
    if (depth >= decoyDepth) return;
    for (int i = 0; i < decoyFanOut; ++i) {
        const bool leaf = depth + 1 >= decoyDepth;
        addDecoys(add(parent, leaf ? editClass : containerClass, {}), depth + 1);
    }
}

Handle WindowTree::topWindow(Layout layout, const std::string& seller, const std::string& buyer) {
    const LayoutShape shape = shapeOf(layout);
    const std::string title = titleOf(layout, seller, buyer);
    for (const auto& [handle, chat] : m_chats)
        if (chat.layout == layout && m_windows.at(handle).title == title) return handle;

    const Handle top = add(0, shape.windowClass, title);
    m_topLevel.push_back(top);
    m_chats[top] = Chat{layout, seller, buyer};
    const std::vector<int> path = positions(shape.childPath);
    Handle current = top;
    for (std::size_t level = 0; level < path.size(); ++level) {
        const bool last = level + 1 == path.size();
        Handle next = 0;
        const bool chatPane = level + 2 == path.size();
        for (int i = 1; i <= pathFanOut; ++i) {
            if (chatPane && i == shape.headerPosition) {
                const Handle header = add(current, headerClass, {});
                m_windows.at(header).header = true;
                m_windows.at(header).text = buyer;
            } else if (i == path[level]) {
                next = add(current, last ? editClass : containerClass, {});
                if (last) m_windows.at(next).inputBox = true;
            } else {
                const int depth = static_cast<int>(level) + 1;
                addDecoys(add(current, depth >= decoyDepth || last ? editClass : containerClass, {}), depth);
            }
        }
        current = next;
    }
    return top;
}

void WindowTree::openChat(const std::string& seller, const std::string& buyer) {
    for (Layout layout : m_layouts) {
        const Handle top = topWindow(layout, seller, buyer);
        Chat& chat = m_chats.at(top);
        if (chat.buyer != buyer) {
            // The workbench's box now belongs to this chat; the other chat's
            // unsent draft is not carried over.
            chat.buyer = buyer;
            for (auto& [handle, w] : m_windows) {
                if (w.top != top) continue;
                if (w.inputBox) w.text.clear();
                if (w.header) w.text = buyer;
            }
        }
        // The chat comes to the front.
        m_topLevel.erase(std::remove(m_topLevel.begin(), m_topLevel.end(), top), m_topLevel.end());
        m_topLevel.insert(m_topLevel.begin(), top);
    }
}

Handle WindowTree::find(const std::string& windowClass, const std::string& title) const {
    for (Handle top : m_topLevel) {
        const Window& w = m_windows.at(top);
        if (w.windowClass == windowClass && w.title == title) return top;
    }
    return 0;
}

std::optional<std::vector<Handle>> WindowTree::children(Handle window) const {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return std::nullopt;
    return it->second.children;
}

namespace {

// The longest head of a UTF-8 text that fits in `units` UTF-16 units, cut
// between characters.
std::string headOfUnits(const std::string& text, std::size_t units) {
    std::size_t used = 0, at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t width = bytes == 4 ? 2 : 1;
        if (used + width > units) break;
        used += width;
        at += bytes;
    }
    return text.substr(0, std::min(at, text.size()));
}

}  // namespace

bool WindowTree::setText(Handle window, const std::string& text) {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return false;
    it->second.text = it->second.inputBox && m_inputLimit != 0 ? headOfUnits(text, m_inputLimit) : text;
    return true;
}

std::optional<std::string> WindowTree::text(Handle window) const {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return std::nullopt;
    return it->second.text;
}

bool WindowTree::key(Handle window, int keyCode) {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return false;
    if (keyCode != 13) return true;
    Window& w = it->second;
    const Chat& chat = m_chats.at(w.top);
    if (w.inputBox) {
        m_sink({chat.seller, chat.buyer, w.text, layoutName(chat.layout)});
        w.text.clear();
    } else {
        m_sink({chat.seller, chat.buyer, w.text, "decoy"});
    }
    return true;
}

void WindowTree::removeTree(Handle window) {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return;
    const std::vector<Handle> kids = it->second.children;
    for (Handle child : kids) removeTree(child);
    m_windows.erase(window);
}

bool WindowTree::closeTopWindow(Handle window) {
    auto it = std::find(m_topLevel.begin(), m_topLevel.end(), window);
    if (it == m_topLevel.end()) return false;
    m_topLevel.erase(it);
    m_chats.erase(window);
    removeTree(window);
    return true;
}

std::optional<WindowTree::Info> WindowTree::info(Handle window) const {
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return std::nullopt;
    const Window& w = it->second;
    return Info{w.windowClass, w.title, w.text, w.parent, w.inputBox};
}

}  // namespace imsim
