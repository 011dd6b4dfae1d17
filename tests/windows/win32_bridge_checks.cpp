// The messenger bridge on the Win32 backend, driving the stand-in client, with
// the client path taken from the registered aliim handler as start-up stores it.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <tuple>

#include "messenger/aliim_handler.h"
#include "messenger/messenger_bridge.h"
#include "messenger/win32_window_system.h"
#include "win32_cases.h"
#include "win32_check.h"
#include "win32_standin.h"

namespace wintest {

namespace {

using namespace std::chrono_literals;

// The path as the start-up check would store it from the registry.
std::string registeredClient() {
    const auto command = vartelo::registeredAliimCommand();
    return command ? vartelo::firstCommandPiece(*command) : std::string();
}

struct LayoutCase {
    const char* layout;
    const char* window;  // the window whose box the text must reach
};

void sendsThroughEachLayout() {
    // "all" shows the chat in all three windows: the single chat (variant 3) wins.
    const LayoutCase layouts[] = {
        {"workbench", "workbench"}, {"window", "window"}, {"single", "single"}, {"all", "single"}};
    for (const LayoutCase& layout : layouts) {
        vartelo::Win32WindowSystem windows;
        StandIn standIn(registeredClient(), layout.layout);
        WCHECK(standIn.ready());
        vartelo::MessengerBridge bridge(registeredClient, windows);
        bridge.setSearchBound(10s);
        WCHECK(bridge.sendToBuyer("店主", "买家一", std::string("卡号：A1 卡密：B2 via ") + layout.layout));
        const auto lines = standIn.waitForLines(1);
        WCHECK_EQ(lines.size(), std::size_t{1});
        if (lines.empty()) continue;
        WCHECK_EQ(lines[0].seller, std::string("店主"));
        WCHECK_EQ(lines[0].buyer, std::string("买家一"));
        WCHECK_EQ(lines[0].text, std::string("卡号：A1 卡密：B2 via ") + layout.layout);
        WCHECK_EQ(lines[0].window, std::string(layout.window));
    }
}

void awkwardNicksArriveWhole() {
    const std::string seller = "卖家 店铺";
    const std::string buyers[] = {"tom & \"calc\".exe ?x=1", "a\\\" b\\", "\" & cmd.exe /c echo started & \"", "?&"};
    vartelo::Win32WindowSystem windows;
    StandIn standIn(registeredClient(), "single");
    WCHECK(standIn.ready());
    vartelo::MessengerBridge bridge(registeredClient, windows);
    bridge.setSearchBound(10s);
    std::size_t sent = 0;
    for (const std::string& buyer : buyers) {
        WCHECK(bridge.sendToBuyer(seller, buyer, "for " + buyer));
        const auto lines = standIn.waitForLines(++sent);
        WCHECK_EQ(lines.size(), sent);
        if (lines.size() != sent) return;
        WCHECK_EQ(lines.back().seller, seller);
        WCHECK_EQ(lines.back().buyer, buyer);
        WCHECK_EQ(lines.back().text, "for " + buyer);
        WCHECK_EQ(lines.back().window, std::string("single"));
    }
}

void emptyTextEmptiesTheBox() {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(registeredClient(), "workbench");
    WCHECK(standIn.ready());
    vartelo::MessengerBridge bridge(registeredClient, windows);
    WCHECK(bridge.sendToBuyer("店主", "买家一", ""));
    const auto lines = standIn.waitForLines(1);
    WCHECK_EQ(lines.size(), std::size_t{1});
    if (!lines.empty()) WCHECK_EQ(lines[0].text, std::string());
}

void missingWindowFails() {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(registeredClient(), "single");
    WCHECK(standIn.ready());
    // No client path: nothing opens the chat, and no window of this buyer exists.
    vartelo::MessengerBridge bridge([] { return std::string(); }, windows);
    bridge.setSearchBound(1500ms);
    WCHECK(!bridge.sendToBuyer("店主", "nobody", "must not arrive"));
    Sleep(300);
    WCHECK(standIn.lines().empty());
}

void shortChildPathFails() {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(registeredClient(), "shallow");
    WCHECK(standIn.ready());
    // The workbench is there before the send (a loaded machine may take longer
    // than the send's short bound to start the hand-over); only the path is too
    // deep for it.
    WCHECK(windows.runAndWait(registeredClient(), {chatAddress("店主", "买家一")}, 10s));
    WCHECK(windows.findWindow("StandardFrame", "店主 - 客服工作台") != 0);
    vartelo::MessengerBridge bridge(registeredClient, windows);
    bridge.setSearchBound(1500ms);
    WCHECK(!bridge.sendToBuyer("店主", "买家一", "must not arrive"));
    Sleep(300);
    WCHECK(standIn.lines().empty());
}

void walkChildPathOnRealWindows() {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(registeredClient(), "all");
    WCHECK(standIn.ready());
    WCHECK(windows.runAndWait(registeredClient(), {chatAddress("店主", "买家一")}, 10s));
    const auto workbench = windows.findWindow("StandardFrame", "店主 - 客服工作台");
    const auto window = windows.findWindow("StandardWindow", "店主--客服工作台");
    WCHECK(workbench != 0 && window != 0);
    const auto input = vartelo::MessengerBridge::walkChildPath(windows, workbench, "3-6-2-3");
    WCHECK(input != 0);
    WCHECK_EQ(windowTextUtf8(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(input))), std::string("input"));
    WCHECK(vartelo::MessengerBridge::walkChildPath(windows, window, "4-5-2-3") != 0);
    WCHECK_EQ(vartelo::MessengerBridge::walkChildPath(windows, workbench, "3-6-2-3-1"), vartelo::WindowHandle{0});
    WCHECK_EQ(vartelo::MessengerBridge::walkChildPath(windows, workbench, "3-9"), vartelo::WindowHandle{0});
}

vartelo::WindowHandle handleOf(HWND window) {
    return static_cast<vartelo::WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

void chatHeaderNamesTheOpenChat() {
    vartelo::Win32WindowSystem windows;
    StandIn standIn(registeredClient(), "all");
    WCHECK(standIn.ready());
    // Nicks that differ only in case are two buyers: the header keeps each as it is.
    for (const std::string buyer : {"Tom", "tom", "买家 & \"二\""}) {
        WCHECK(windows.runAndWait(registeredClient(), {chatAddress("店主", buyer)}, 10s));
        for (const auto& [windowClass, title, headerPath] :
             {std::tuple{"StandardFrame", "店主 - 客服工作台", "3-6-1"},
              std::tuple{"StandardWindow", "店主--客服工作台", "4-5-1"}}) {
            const auto top = windows.findWindow(windowClass, title);
            WCHECK(top != 0);
            const auto header = vartelo::MessengerBridge::walkChildPath(windows, top, headerPath);
            WCHECK(header != 0);
            WCHECK_EQ(windows.windowText(header).value_or("<unread>"), buyer);
        }
    }
    // A window that is gone has no text, not an empty one.
    HWND gone = CreateWindowExW(0, L"STATIC", L"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    WCHECK(gone != nullptr);
    DestroyWindow(gone);
    WCHECK(!windows.windowText(handleOf(gone)).has_value());
}

struct SlowCase {
    const char* layout;
    const char* openDelay;  // milliseconds, or "never"
    std::size_t reachOwn;   // of the two texts; the rest reach nobody
};

// Two buyers' codes one after the other through a client that switches its
// workbench late or never, with the bridge's own bound: each text reaches its
// own buyer or nobody, never the other buyer.
void slowClientNeverCrossesBuyers() {
    const SlowCase cases[] = {
        {"workbench", "0", 2},     {"workbench", "800", 2}, {"workbench", "1500", 2}, {"workbench", "3000", 2},
        {"workbench", "never", 1}, {"window", "0", 2},      {"window", "800", 2},     {"window", "1500", 2},
        {"window", "3000", 2},     {"window", "never", 1},
    };
    const std::string buyers[] = {"甲", "乙"};
    for (const SlowCase& c : cases) {
        vartelo::Win32WindowSystem windows;
        StandIn standIn(registeredClient(), c.layout, c.openDelay);
        WCHECK(standIn.ready());
        // The settling second shortened; the search bound is the bridge's own.
        vartelo::MessengerBridge bridge(registeredClient, windows, [](std::chrono::milliseconds ms) {
            Sleep(static_cast<DWORD>(ms >= vartelo::MessengerBridge::settleDelay ? 50 : ms.count()));
        });
        std::string timings;
        std::size_t succeeded = 0;
        for (const std::string& buyer : buyers) {
            const auto start = std::chrono::steady_clock::now();
            const bool sent = bridge.sendToBuyer("店主", buyer, "卡密 for " + buyer);
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            timings += " " + std::to_string(ms.count());
            WCHECK(ms < 12s);
            if (sent) ++succeeded;
        }
        const auto lines = standIn.waitForLines(c.reachOwn, 2s);
        std::size_t own = 0, other = 0;
        for (const SentLine& line : lines) {
            const bool forThisChat = line.text == "卡密 for " + line.buyer && line.window == c.layout;
            if (forThisChat)
                ++own;
            else
                ++other;
        }
        std::printf("  slow client %s open delay %s: sent 2, own buyer %zu, nobody %zu, another buyer %zu, send ms%s\n",
                    c.layout, c.openDelay, own, 2 - own - other, other, timings.c_str());
        WCHECK_EQ(other, std::size_t{0});
        WCHECK_EQ(own, c.reachOwn);
        WCHECK_EQ(succeeded, c.reachOwn);
    }
}

}  // namespace

void addBridgeCases(std::vector<Case>& cases) {
    cases.push_back({"bridge sends through each layout, variant 3 winning", sendsThroughEachLayout});
    cases.push_back({"bridge passes awkward nicks whole", awkwardNicksArriveWhole});
    cases.push_back({"bridge empty text empties the box", emptyTextEmptiesTheBox});
    cases.push_back({"bridge fails on a missing window", missingWindowFails});
    cases.push_back({"bridge fails on a short child path", shortChildPathFails});
    cases.push_back({"bridge walks child paths on real windows", walkChildPathOnRealWindows});
    cases.push_back({"bridge reads the chat header of the workbench windows", chatHeaderNamesTheOpenChat});
    cases.push_back({"bridge with a slow client: own buyer or nobody", slowClientNeverCrossesBuyers});
}

}  // namespace wintest
