#include "messenger/in_process_window_system.h"

#include <algorithm>

namespace vartelo {

WindowHandle InProcessWindowSystem::addLocked(WindowHandle parent, const std::string& windowClass,
                                              const std::string& title) {
    const WindowHandle handle = m_next++;
    m_windows[handle] = Window{windowClass, title, {}, parent, {}};
    if (parent == 0)
        m_topLevel.push_back(handle);
    else
        m_windows[parent].children.push_back(handle);
    return handle;
}

WindowHandle InProcessWindowSystem::addTopWindow(const std::string& windowClass, const std::string& title) {
    std::lock_guard lock(m_mutex);
    return addLocked(0, windowClass, title);
}

WindowHandle InProcessWindowSystem::addChild(WindowHandle parent, const std::string& windowClass) {
    std::lock_guard lock(m_mutex);
    if (!m_windows.count(parent)) return 0;
    return addLocked(parent, windowClass, {});
}

WindowHandle InProcessWindowSystem::buildPath(WindowHandle top, const std::string& childPath) {
    std::lock_guard lock(m_mutex);
    WindowHandle current = top;
    std::size_t start = 0;
    while (start <= childPath.size()) {
        const std::size_t dash = std::min(childPath.find('-', start), childPath.size());
        const std::size_t position = std::stoul(childPath.substr(start, dash - start));
        while (m_windows[current].children.size() < position) addLocked(current, "Child", {});
        current = m_windows[current].children[position - 1];
        start = dash + 1;
    }
    return current;
}

void InProcessWindowSystem::removeWindow(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return;
    const WindowHandle parent = it->second.parent;
    auto& siblings = parent == 0 ? m_topLevel : m_windows[parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    std::vector<WindowHandle> doomed{window};
    while (!doomed.empty()) {
        const WindowHandle w = doomed.back();
        doomed.pop_back();
        auto found = m_windows.find(w);
        if (found == m_windows.end()) continue;
        doomed.insert(doomed.end(), found->second.children.begin(), found->second.children.end());
        m_windows.erase(found);
    }
}

std::optional<std::string> InProcessWindowSystem::text(WindowHandle window) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return std::nullopt;
    return it->second.text;
}

bool InProcessWindowSystem::showText(WindowHandle window, const std::string& text) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return false;
    it->second.text = text;
    return true;
}

std::optional<std::string> InProcessWindowSystem::windowText(WindowHandle window) {
    return text(window);
}

std::vector<InProcessWindowSystem::Event> InProcessWindowSystem::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

void InProcessWindowSystem::setProgram(Program program) {
    std::lock_guard lock(m_mutex);
    m_program = std::move(program);
}

WindowHandle InProcessWindowSystem::findWindow(const std::string& windowClass, const std::string& title) {
    std::lock_guard lock(m_mutex);
    for (WindowHandle top : m_topLevel) {
        const Window& w = m_windows[top];
        if (w.windowClass == windowClass && w.title == title) return top;
    }
    return 0;
}

std::vector<WindowHandle> InProcessWindowSystem::children(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return {};
    return it->second.children;
}

bool InProcessWindowSystem::setText(WindowHandle window, const std::string& text) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return false;
    it->second.text = text;
    m_events.push_back({Event::Kind::SetText, window, text, {}, {}, {}});
    return true;
}

bool InProcessWindowSystem::postEnter(WindowHandle window) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(window);
    if (it == m_windows.end()) return false;
    m_events.push_back({Event::Kind::Enter, window, it->second.text, {}, {}, {}});
    return true;
}

bool InProcessWindowSystem::runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds limit) {
    Program client;
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({Event::Kind::Run, 0, {}, program, arguments, limit});
        client = m_program;
    }
    // The stand-in client may add windows; it runs outside the lock.
    return client ? client(program, arguments, limit) : false;
}

}  // namespace vartelo
