// The Win32 WindowSystem against the stand-in client's real windows.

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/win32_text.h"
#include "messenger/win32_window_system.h"
#include "win32_cases.h"
#include "win32_check.h"
#include "win32_standin.h"

namespace wintest {

namespace {

using vartelo::WindowHandle;
using namespace std::chrono_literals;

HWND hwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

// The walk as the sender does it: the n-th direct child (1-based) at each level.
WindowHandle walk(vartelo::WindowSystem& windows, WindowHandle top, const std::vector<std::size_t>& path) {
    WindowHandle current = top;
    for (std::size_t position : path) {
        const auto children = windows.children(current);
        if (!current || children.size() < position) return 0;
        current = children[position - 1];
    }
    return current;
}

void openChat(vartelo::WindowSystem& windows, const std::string& client, const std::string& seller,
              const std::string& buyer) {
    WCHECK(windows.runAndWait(client, {chatAddress(seller, buyer)}, 10s));
}

void findsByExactClassAndTitle(const std::string& client) {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(client, "single");
    WCHECK(standIn.ready());
    openChat(windows, client, "店主", "tom");
    openChat(windows, client, "店主", "Tom");

    const WindowHandle lower = windows.findWindow("StandardFrame", "tom - 店主");
    const WindowHandle upper = windows.findWindow("StandardFrame", "Tom - 店主");
    WCHECK(lower != 0);
    WCHECK(upper != 0);
    WCHECK(lower != upper);
    WCHECK_EQ(windowTextUtf8(hwnd(lower)), std::string("tom - 店主"));
    WCHECK_EQ(windowTextUtf8(hwnd(upper)), std::string("Tom - 店主"));
    // Another case, another class, a title with a trailing space: none of them is this chat.
    WCHECK_EQ(windows.findWindow("StandardFrame", "TOM - 店主"), WindowHandle{0});
    WCHECK_EQ(windows.findWindow("standardframe", "tom - 店主"), WindowHandle{0});
    WCHECK_EQ(windows.findWindow("StandardWindow", "tom - 店主"), WindowHandle{0});
    WCHECK_EQ(windows.findWindow("StandardFrame", "tom - 店主 "), WindowHandle{0});
    WCHECK_EQ(windows.findWindow("StandardFrame", std::string("tom - \xff")), WindowHandle{0});
}

void walksChildrenInZOrder(const std::string& client) {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(client, "single");
    WCHECK(standIn.ready());
    openChat(windows, client, "店主", "买家一");
    const WindowHandle top = windows.findWindow("StandardFrame", "买家一 - 店主");
    WCHECK(top != 0);
    WCHECK_EQ(windows.children(top).size(), std::size_t{8});  // seven up to the path, one decoy after

    const WindowHandle input = walk(windows, top, {7, 2, 3});
    WCHECK(input != 0);
    WCHECK_EQ(windowTextUtf8(hwnd(input)), std::string("input"));
    WCHECK_EQ(windowTextUtf8(hwnd(walk(windows, top, {6, 2, 3}))), std::string("pane"));
    WCHECK_EQ(walk(windows, top, {7, 2, 5}), WindowHandle{0});     // fewer children than asked for
    WCHECK_EQ(walk(windows, top, {7, 2, 3, 1}), WindowHandle{0});  // the box has no children
    WCHECK(windows.children(0).empty());
}

void setsTextAndPostsEnterToTheRightPane(const std::string& client) {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(client, "single");
    WCHECK(standIn.ready());
    openChat(windows, client, "店主", "买家一");
    const WindowHandle top = windows.findWindow("StandardFrame", "买家一 - 店主");
    const WindowHandle input = walk(windows, top, {7, 2, 3});
    const WindowHandle decoy = walk(windows, top, {6, 2, 3});
    WCHECK(input != 0 && decoy != 0);

    WCHECK(windows.setText(input, "卡号：A1 卡密：\"B2\" \\ 谢谢"));
    WCHECK_EQ(windowTextUtf8(hwnd(input)), std::string("卡号：A1 卡密：\"B2\" \\ 谢谢"));
    WCHECK(windows.postEnter(input));
    WCHECK(windows.setText(decoy, "wrong box"));
    WCHECK(windows.postEnter(decoy));

    const auto lines = standIn.waitForLines(2);
    WCHECK_EQ(lines.size(), std::size_t{2});
    if (lines.size() == 2) {
        WCHECK_EQ(lines[0].seller, std::string("店主"));
        WCHECK_EQ(lines[0].buyer, std::string("买家一"));
        WCHECK_EQ(lines[0].text, std::string("卡号：A1 卡密：\"B2\" \\ 谢谢"));
        WCHECK_EQ(lines[0].window, std::string("single"));
        WCHECK_EQ(lines[1].window, std::string("decoy"));
    }
    // An empty text empties the box.
    WCHECK(windows.setText(input, "left over"));
    WCHECK(windows.setText(input, ""));
    WCHECK_EQ(windowTextUtf8(hwnd(input)), std::string());
    WCHECK(!windows.setText(0, "x"));
    WCHECK(!windows.postEnter(0));
    WCHECK(!windows.setText(input, std::string("\xc3\x28")));  // not UTF-8: refused, never mangled
}

void goneWindowsReportFailure(const std::string& client) {
    vartelo::Win32WindowSystem windows;
    WindowHandle input = 0;
    {
        StandIn standIn(client, "single");
        WCHECK(standIn.ready());
        openChat(windows, client, "店主", "买家一");
        input = walk(windows, windows.findWindow("StandardFrame", "买家一 - 店主"), {7, 2, 3});
        WCHECK(input != 0);
    }
    WCHECK(!windows.setText(input, "after the client ended"));
    WCHECK(!windows.postEnter(input));
    WCHECK(windows.children(input).empty());
}

}  // namespace

void addBackendCases(std::vector<Case>& cases, const std::string& client) {
    cases.push_back(
        {"backend finds windows by exact class and title", [client] { findsByExactClassAndTitle(client); }});
    cases.push_back({"backend walks children in Z order", [client] { walksChildrenInZOrder(client); }});
    cases.push_back({"backend sets text and posts Enter", [client] { setsTextAndPostsEnterToTheRightPane(client); }});
    cases.push_back({"backend reports windows that are gone", [client] { goneWindowsReportFailure(client); }});
}

}  // namespace wintest
