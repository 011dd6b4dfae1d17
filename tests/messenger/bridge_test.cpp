// The bridge against the in-process window tree: child paths, the variants, the
// argument vector, the bound, and keeping sends apart.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "messenger/in_process_window_system.h"
#include "messenger/messenger_bridge.h"

namespace vartelo {
namespace {

using namespace std::chrono_literals;
using Event = InProcessWindowSystem::Event;

// Shows the chat's windows when the client is "started", like the real client;
// the workbench windows switch their chat header to the newest buyer.
struct FakeClient {
    InProcessWindowSystem& windows;
    bool workbench = false, workbenchWindow = false, single = false;
    bool startable = true;
    std::map<std::string, WindowHandle> boxes;    // by top title
    std::map<std::string, WindowHandle> headers;  // by top title

    bool operator()(const std::string&, const std::vector<std::string>& args, std::chrono::milliseconds) {
        if (!startable) return false;
        const std::string& address = args.at(0);
        const std::string head = "aliim:sendmsg?uid=cntaobao";
        const auto split = address.find("&touid=cntaobao");
        const std::string seller = address.substr(head.size(), split - head.size());
        const std::string buyer = address.substr(split + std::string("&touid=cntaobao").size());
        if (workbench) show("StandardFrame", seller + " - 客服工作台", "3-6-2-3", "3-6-1", buyer);
        if (workbenchWindow) show("StandardWindow", seller + "--客服工作台", "4-5-2-3", "4-5-1", buyer);
        if (single) show("StandardFrame", buyer + " - " + seller, "7-2-3", "", buyer);
        return true;
    }
    void show(const std::string& cls, const std::string& title, const std::string& path, const std::string& headerPath,
              const std::string& buyer) {
        WindowHandle top = windows.findWindow(cls, title);
        if (top == 0) {
            top = windows.addTopWindow(cls, title);
            boxes[title] = windows.buildPath(top, path);
            if (!headerPath.empty()) headers[title] = windows.buildPath(top, headerPath);
        }
        if (!headerPath.empty()) windows.showText(headers[title], buyer);
    }
};

// Pauses between searches are real; the one-second settling wait is skipped.
void pausesOnly(std::chrono::milliseconds ms) {
    if (ms < MessengerBridge::settleDelay) std::this_thread::sleep_for(ms);
}

// The in-process tree behind the seam, standing for a backend that reads no
// window text when asked, and letting the client act right after a set-text.
class HookedWindows final : public WindowSystem {
public:
    explicit HookedWindows(InProcessWindowSystem& tree) : m_tree(tree) {}
    WindowHandle findWindow(const std::string& windowClass, const std::string& title) override {
        return m_tree.findWindow(windowClass, title);
    }
    std::vector<WindowHandle> children(WindowHandle window) override { return m_tree.children(window); }
    bool setText(WindowHandle window, const std::string& text) override {
        const bool ok = m_tree.setText(window, text);
        if (afterSetText) afterSetText(text);
        return ok;
    }
    std::optional<std::string> windowText(WindowHandle window) override {
        return readsText ? m_tree.windowText(window) : std::nullopt;
    }
    bool postEnter(WindowHandle window) override { return m_tree.postEnter(window); }
    bool runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit) override {
        return m_tree.runAndWait(program, arguments, limit);
    }

    bool readsText = true;
    std::function<void(const std::string&)> afterSetText;

private:
    InProcessWindowSystem& m_tree;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        bridge.setSearchBound(300ms);
        bridge.setRetryPause(20ms);
    }
    std::vector<Event> eventsOf(Event::Kind kind) const {
        std::vector<Event> result;
        for (const Event& e : windows.events())
            if (e.kind == kind) result.push_back(e);
        return result;
    }

    InProcessWindowSystem windows;
    std::string clientPath = "/opt/aliim/AliIM.exe";
    std::mutex delayMutex;
    std::vector<std::chrono::milliseconds> delays;
    std::function<void(std::chrono::milliseconds)> onDelay;
    MessengerBridge bridge{[this] { return clientPath; }, windows,
                           [this](std::chrono::milliseconds ms) {
                               {
                                   std::lock_guard lock(delayMutex);
                                   delays.push_back(ms);
                               }
                               if (onDelay) onDelay(ms);
                           }};
};

TEST(WalkChildPath, FollowsPositionsAmongDirectChildren) {
    InProcessWindowSystem windows;
    const WindowHandle top = windows.addTopWindow("StandardFrame", "t");
    const WindowHandle target = windows.buildPath(top, "7-2-3");
    const WindowHandle firstChild = windows.children(top).at(0);
    const WindowHandle seventh = windows.children(top).at(6);

    const struct {
        const char* path;
        WindowHandle expected;
    } cases[] = {
        {"7-2-3", target},
        {"1", firstChild},
        {"7", seventh},
        {"8", 0},        // more children than there are
        {"7-2-4", 0},    // more at the last level
        {"7-2-3-1", 0},  // below a window without children
        {"0", 0},        // positions count from 1
        {"", 0},
        {"7--2", 0},
        {"7-2-", 0},
        {"-7", 0},
        {"+7", 0},
        {"7-x-3", 0},
        {"99999999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MessengerBridge::walkChildPath(windows, top, c.path), c.expected) << c.path;
    EXPECT_EQ(MessengerBridge::walkChildPath(windows, 0, "1"), 0u);
}

TEST_F(BridgeTest, StartsTheClientWithThePathAndTheWholeAddressAsOneArgument) {
    FakeClient client{windows};
    client.single = true;
    windows.setProgram(std::ref(client));
    const std::string seller = "卖家 a&b?c", buyer = "买 家&touid=x?y; rm -rf ~ $(id)";

    ASSERT_TRUE(bridge.sendToBuyer(seller, buyer, "text"));

    const auto runs = eventsOf(Event::Kind::Run);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].program, clientPath);
    EXPECT_EQ(runs[0].arguments,
              std::vector<std::string>{"aliim:sendmsg?uid=cntaobao" + seller + "&touid=cntaobao" + buyer});
    EXPECT_LE(runs[0].limit, 300ms);
}

TEST_F(BridgeTest, TriesAllVariantsAndTheLastSuccessWins) {
    const struct {
        bool workbench, workbenchWindow, single;
        const char* winner;
    } cases[] = {
        {true, false, false, "s - 客服工作台"}, {false, true, false, "s--客服工作台"}, {false, false, true, "b - s"},
        {true, true, false, "s--客服工作台"},   {true, false, true, "b - s"},          {true, true, true, "b - s"},
    };
    for (const auto& c : cases) {
        InProcessWindowSystem tree;
        FakeClient client{tree, c.workbench, c.workbenchWindow, c.single};
        tree.setProgram(std::ref(client));
        MessengerBridge b([] { return std::string("/c"); }, tree, pausesOnly);
        ASSERT_TRUE(b.sendToBuyer("s", "b", "hi")) << c.winner;
        const auto events = tree.events();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].kind, Event::Kind::SetText);
        EXPECT_EQ(events[1].window, client.boxes.at(c.winner)) << c.winner;
        EXPECT_EQ(events[2].kind, Event::Kind::Enter);
        EXPECT_EQ(events[2].window, client.boxes.at(c.winner));
    }
}

TEST_F(BridgeTest, WaitsASecondThenSetsTheWholeTextAndPostsEnter) {
    FakeClient client{windows};
    client.single = true;
    windows.setProgram(std::ref(client));
    std::vector<std::size_t> writtenBeforeSettling;
    onDelay = [&](std::chrono::milliseconds ms) {
        if (ms == 1000ms) writtenBeforeSettling.push_back(eventsOf(Event::Kind::Enter).size());
    };
    ASSERT_TRUE(bridge.sendToBuyer("s", "b", "first"));
    const WindowHandle box = client.boxes.at("b - s");
    ASSERT_TRUE(windows.setText(box, "a draft the seller left"));

    ASSERT_TRUE(bridge.sendToBuyer("s", "b", ""));

    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms}));
    EXPECT_EQ(writtenBeforeSettling, (std::vector<std::size_t>{0, 1}));  // the wait comes before the text
    const auto enters = eventsOf(Event::Kind::Enter);
    ASSERT_EQ(enters.size(), 2u);
    EXPECT_EQ(enters[0].text, "first");
    EXPECT_EQ(enters[1].text, "");  // the empty text replaced the draft
    EXPECT_EQ(windows.text(box), "");
}

TEST_F(BridgeTest, NeverWritesIntoABoxFoundByAnEarlierSend) {
    // Each row: how the client behaves on the second send, to buyer B, after a
    // first send to A found its box.
    const struct {
        const char* name;
        bool workbench, single, startable;
        bool secondSucceeds;
    } cases[] = {
        {"single chat, client not started", false, true, false, false},
        {"single chat, B's window never shows", false, true, true, false},
        {"workbench, client not started", true, false, false, false},
        // Started with B's address, the client has switched its workbench to B.
        {"workbench, client started", true, false, true, true},
    };
    for (const auto& c : cases) {
        InProcessWindowSystem tree;
        FakeClient client{tree, c.workbench, false, c.single};
        tree.setProgram(std::ref(client));
        MessengerBridge b([] { return std::string("/c"); }, tree, pausesOnly);
        b.setSearchBound(100ms);
        b.setRetryPause(10ms);
        ASSERT_TRUE(b.sendToBuyer("s", "A", "for A")) << c.name;

        client.startable = c.startable;
        client.single = false;  // B's single chat window does not appear
        const auto before = tree.events().size();
        EXPECT_EQ(b.sendToBuyer("s", "B", "for B"), c.secondSucceeds) << c.name;
        const auto events = tree.events();
        std::size_t writes = 0;
        for (std::size_t i = before; i < events.size(); ++i)
            if (events[i].kind != Event::Kind::Run) ++writes;
        EXPECT_EQ(writes, c.secondSucceeds ? 2u : 0u) << c.name;
    }
}

TEST_F(BridgeTest, GivesUpAtTheBoundWritingNothing) {
    windows.setProgram([](auto&&...) { return true; });  // started, but no chat ever shows
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bridge.sendToBuyer("s", "b", "text"));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
    const auto runs = eventsOf(Event::Kind::Run);
    EXPECT_GT(runs.size(), 1u);  // it searched again, starting the client each time
    for (const Event& run : runs) EXPECT_LE(run.limit, 300ms);
    EXPECT_TRUE(eventsOf(Event::Kind::SetText).empty());
    EXPECT_TRUE(eventsOf(Event::Kind::Enter).empty());
    for (auto d : delays) EXPECT_LE(d, 20ms);  // only the pauses between searches
}

TEST_F(BridgeTest, AClientThatNeverEndsIsWaitedForAtMostTheBound) {
    // The stand-in uses up every wait it is given, as a process that hangs would.
    windows.setProgram([](const std::string&, const std::vector<std::string>&, std::chrono::milliseconds limit) {
        std::this_thread::sleep_for(limit);
        return true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bridge.sendToBuyer("s", "b", "text"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(eventsOf(Event::Kind::SetText).empty());
}

TEST_F(BridgeTest, WithoutAClientPathOnlyTheBuyersOwnWindowIsTrusted) {
    FakeClient client{windows, true, true, true};
    client("", {"aliim:sendmsg?uid=cntaobaos&touid=cntaobaob"}, 0ms);  // a chat the seller opened by hand
    clientPath.clear();

    ASSERT_TRUE(bridge.sendToBuyer("s", "b", "hi"));
    EXPECT_TRUE(eventsOf(Event::Kind::Run).empty());
    ASSERT_EQ(eventsOf(Event::Kind::Enter).size(), 1u);
    EXPECT_EQ(eventsOf(Event::Kind::Enter)[0].window, client.boxes.at("b - s"));

    // Only the workbench is open: its box may show any buyer's chat.
    InProcessWindowSystem tree;
    FakeClient workbenchOnly{tree, true, true, false};
    workbenchOnly("", {"aliim:sendmsg?uid=cntaobaos&touid=cntaobaoother"}, 0ms);
    MessengerBridge b([] { return std::string(); }, tree, pausesOnly);
    b.setSearchBound(50ms);
    EXPECT_FALSE(b.sendToBuyer("s", "b", "hi"));
    EXPECT_TRUE(tree.events().empty());
}

TEST_F(BridgeTest, ASendStartedDuringASendOnTheSameThreadIsRefusedAndTouchesNothing) {
    FakeClient client{windows};
    client.single = true;
    windows.setProgram(std::ref(client));
    int nestedResult = -1;
    onDelay = [&](std::chrono::milliseconds ms) {
        // The user-interface thread handles a click while the first send waits.
        if (ms == 1000ms && nestedResult == -1) nestedResult = bridge.sendToBuyer("s", "other", "nested") ? 1 : 0;
    };

    ASSERT_TRUE(bridge.sendToBuyer("s", "b", "outer"));

    EXPECT_EQ(nestedResult, 0);
    const auto events = windows.events();
    ASSERT_EQ(events.size(), 3u);  // the outer send's run, set-text and Enter only
    EXPECT_EQ(events[0].arguments.at(0), "aliim:sendmsg?uid=cntaobaos&touid=cntaobaob");
    EXPECT_EQ(events[2].text, "outer");
    // The refusal does not leave the bridge stuck.
    EXPECT_TRUE(bridge.sendToBuyer("s", "b", "later"));
}

TEST_F(BridgeTest, SendsFromTwoThreadsRunOneAfterTheOther) {
    FakeClient client{windows};
    client.workbench = true;  // one box for every chat: overlapping sends would cross
    std::mutex clientMutex;
    windows.setProgram([&](const std::string& p, const std::vector<std::string>& a, std::chrono::milliseconds l) {
        std::lock_guard lock(clientMutex);
        return client(p, a, l);
    });
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> pumpedWhileWaiting{0};
    std::atomic<bool> workerInside{false};
    onDelay = [&](std::chrono::milliseconds ms) {
        if (std::this_thread::get_id() == mainThread && ms == SendTurns::pollInterval) ++pumpedWhileWaiting;
        if (ms == 1000ms && std::this_thread::get_id() != mainThread) workerInside = true;
        std::this_thread::sleep_for(ms == 1000ms ? 100ms : ms);
    };

    std::thread worker([&] { EXPECT_TRUE(bridge.sendToBuyer("s", "worker-buyer", "from worker")); });
    while (!workerInside) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(bridge.sendToBuyer("s", "ui-buyer", "from ui"));
    worker.join();

    // The waiting send kept its thread's events flowing.
    EXPECT_GT(pumpedWhileWaiting.load(), 0);
    const auto events = windows.events();
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < 6; i += 3) {
        ASSERT_EQ(events[i].kind, Event::Kind::Run);
        ASSERT_EQ(events[i + 1].kind, Event::Kind::SetText);
        ASSERT_EQ(events[i + 2].kind, Event::Kind::Enter);
    }
    EXPECT_EQ(events[0].arguments.at(0), "aliim:sendmsg?uid=cntaobaos&touid=cntaobaoworker-buyer");
    EXPECT_EQ(events[2].text, "from worker");
    EXPECT_EQ(events[3].arguments.at(0), "aliim:sendmsg?uid=cntaobaos&touid=cntaobaoui-buyer");
    EXPECT_EQ(events[5].text, "from ui");
}

TEST(BridgeHeader, AWorkbenchBoxIsWrittenOnlyWhenItsHeaderNamesTheBuyerByteForByte) {
    const struct {
        const char* windowClass;
        const char* title;
        const char* boxPath;
        const char* headerPath;
        const char* header;  // what the chat header shows
        bool readsText;
        bool written;
    } cases[] = {
        {"StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "Tom", true, true},
        {"StandardWindow", "s--客服工作台", "4-5-2-3", "4-5-1", "Tom", true, true},
        {"StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "tom", true, false},
        {"StandardWindow", "s--客服工作台", "4-5-2-3", "4-5-1", "TOM", true, false},
        {"StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "Tom ", true, false},
        {"StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "Tomas", true, false},
        {"StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "", true, false},
        // The box is where it should be, but nothing says whose chat it is.
        {"StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "Tom", false, false},
        // The header is not beside the box, where the bridge reads it.
        {"StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-3", "Tom", true, false},
    };
    for (const auto& c : cases) {
        const std::string row = std::string(c.windowClass) + " header [" + c.header + "] at " + c.headerPath +
                                (c.readsText ? "" : ", unreadable");
        InProcessWindowSystem tree;
        const WindowHandle top = tree.addTopWindow(c.windowClass, c.title);
        const WindowHandle box = tree.buildPath(top, c.boxPath);
        tree.showText(tree.buildPath(top, c.headerPath), c.header);
        tree.setProgram([](auto&&...) { return true; });  // the client takes the request, shows nothing new
        HookedWindows windows(tree);
        windows.readsText = c.readsText;
        MessengerBridge bridge([] { return std::string("/c"); }, windows, pausesOnly);
        bridge.setSearchBound(100ms);
        bridge.setRetryPause(10ms);

        EXPECT_EQ(bridge.sendToBuyer("s", "Tom", "Tom's codes"), c.written) << row;

        std::vector<Event> writes;
        for (const Event& e : tree.events())
            if (e.kind != Event::Kind::Run) writes.push_back(e);
        ASSERT_EQ(writes.size(), c.written ? 2u : 0u) << row;
        if (c.written) {
            EXPECT_EQ(writes[1].kind, Event::Kind::Enter) << row;
            EXPECT_EQ(writes[1].window, box) << row;
            EXPECT_EQ(writes[1].text, "Tom's codes") << row;
        }
    }
}

TEST(BridgeHeader, AChatSwitchedAwayBeforeEnterGetsNoEnterAndKeepsNoCodes) {
    // A slow client carries out an older request for buyer A while the send to B
    // is under way: its workbench header turns to A.
    enum class Switch { DuringTheSettlingWait, DuringTheWaitAndBackAgain, WhileTheTextGoesIn };
    const struct {
        const char* name;
        Switch when;
        bool sent;
    } cases[] = {
        {"during the settling wait", Switch::DuringTheSettlingWait, false},
        {"during the settling wait, then back to B", Switch::DuringTheWaitAndBackAgain, true},
        {"while the text goes in", Switch::WhileTheTextGoesIn, false},
    };
    for (const auto& c : cases) {
        InProcessWindowSystem tree;
        FakeClient client{tree};
        client.workbench = true;
        tree.setProgram([&](const std::string& p, const std::vector<std::string>& a, std::chrono::milliseconds l) {
            // Once it has turned to A the client no longer follows B's requests.
            const auto header = client.headers.find("s - 客服工作台");
            if (header != client.headers.end() && tree.text(header->second) == "A") return true;
            return client(p, a, l);
        });
        HookedWindows windows(tree);
        bool switched = false;
        auto turnTo = [&](const std::string& buyer) { tree.showText(client.headers.at("s - 客服工作台"), buyer); };
        if (c.when == Switch::WhileTheTextGoesIn) {
            windows.afterSetText = [&](const std::string& text) {
                if (switched || text.empty()) return;
                switched = true;
                turnTo("A");
            };
        }
        MessengerBridge bridge(
            [] { return std::string("/c"); }, windows,
            [&](std::chrono::milliseconds ms) {
                if (ms == MessengerBridge::settleDelay && !switched && c.when != Switch::WhileTheTextGoesIn) {
                    switched = true;
                    turnTo("A");
                } else if (ms < MessengerBridge::settleDelay && switched &&
                           c.when == Switch::DuringTheWaitAndBackAgain) {
                    turnTo("B");
                }
                pausesOnly(ms);
            });
        bridge.setSearchBound(200ms);
        bridge.setRetryPause(10ms);

        EXPECT_EQ(bridge.sendToBuyer("s", "B", "B's codes"), c.sent) << c.name;

        std::vector<Event> enters, texts;
        for (const Event& e : tree.events()) {
            if (e.kind == Event::Kind::Enter) enters.push_back(e);
            if (e.kind == Event::Kind::SetText) texts.push_back(e);
        }
        if (c.sent) {
            ASSERT_EQ(enters.size(), 1u) << c.name;
            EXPECT_EQ(enters[0].text, "B's codes") << c.name;
            EXPECT_EQ(tree.text(client.headers.at("s - 客服工作台")), "B") << c.name;
        } else {
            EXPECT_TRUE(enters.empty()) << c.name;
            EXPECT_EQ(tree.text(client.boxes.at("s - 客服工作台")), "") << c.name;
            for (const Event& e : texts) EXPECT_TRUE(e.text.empty() || c.when == Switch::WhileTheTextGoesIn) << c.name;
        }
    }
}

}  // namespace
}  // namespace vartelo
