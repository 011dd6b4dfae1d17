// The messenger bridge on the Win32 backend, driving the stand-in client, with
// the client path taken from the registered aliim handler as start-up stores it.

#include <chrono>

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
    vartelo::MessengerBridge bridge(registeredClient, windows);
    bridge.setSearchBound(1500ms);
    WCHECK(!bridge.sendToBuyer("店主", "买家一", "must not arrive"));
    Sleep(300);
    WCHECK(standIn.lines().empty());
    // The workbench is there all the same; only the path is too deep for it.
    WCHECK(windows.findWindow("StandardFrame", "店主 - 客服工作台") != 0);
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

}  // namespace

void addBridgeCases(std::vector<Case>& cases) {
    cases.push_back({"bridge sends through each layout, variant 3 winning", sendsThroughEachLayout});
    cases.push_back({"bridge passes awkward nicks whole", awkwardNicksArriveWhole});
    cases.push_back({"bridge empty text empties the box", emptyTextEmptiesTheBox});
    cases.push_back({"bridge fails on a missing window", missingWindowFails});
    cases.push_back({"bridge fails on a short child path", shortChildPathFails});
    cases.push_back({"bridge walks child paths on real windows", walkChildPathOnRealWindows});
}

}  // namespace wintest
