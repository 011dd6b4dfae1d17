// The bridge driving im-sim, the stand-in client, through its window service.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "imsim_process.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_service_client.h"

namespace vartelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json line(const std::string& seller, const std::string& buyer, const std::string& text, const std::string& window) {
    return {{"seller", seller}, {"buyer", buyer}, {"text", text}, {"window", window}};
}

// The 1000 ms settling wait shortened; the bridge still asks for it.
void quickDelay(std::chrono::milliseconds ms) {
    std::this_thread::sleep_for(ms / 20);
}

struct Rig {
    explicit Rig(const std::string& layout, int openDelayMs = 0)
        : dir(testing::freshDirectory("imsim-" + layout)),
          imsim(dir, layout, openDelayMs),
          windows(imsim.socket()),
          bridge([this] { return clientPath; }, windows, quickDelay) {
        bridge.setSearchBound(3s);
        bridge.setRetryPause(50ms);
    }
    std::filesystem::path dir;
    testing::ImSimProcess imsim;
    WindowServiceClient windows;
    std::string clientPath = testing::imSimPath();
    MessengerBridge bridge;
};

TEST(ImSimBridge, EachLayoutReceivesTheTextInItsChatBox) {
    const struct {
        const char* layout;
        const char* window;
    } cases[] = {
        {"workbench", "workbench"},
        {"window", "window"},
        {"single", "single"},
        {"all", "single"},  // the single chat window wins over both workbench windows
    };
    for (const auto& c : cases) {
        Rig rig(c.layout);
        ASSERT_TRUE(rig.imsim.running());
        EXPECT_TRUE(rig.bridge.sendToBuyer("卖家", "买家1", "卡号：1234 卡密：abcd")) << c.layout;
        EXPECT_EQ(rig.imsim.sent(), std::vector<json>{line("卖家", "买家1", "卡号：1234 卡密：abcd", c.window)})
            << c.layout;
    }
}

TEST(ImSimBridge, TheSingleChatWinsEvenWhenTheChatOpensLate) {
    // The client shows the chat a while after the hand-over process ended: the
    // bridge searches again until it appears.
    Rig rig("all", 300);
    ASSERT_TRUE(rig.imsim.running());
    EXPECT_TRUE(rig.bridge.sendToBuyer("s", "b", "late"));
    EXPECT_EQ(rig.imsim.sent(), std::vector<json>{line("s", "b", "late", "single")});
}

TEST(ImSimBridge, MissingWindowsAndShortPathsFindNothing) {
    Rig rig("workbench");
    ASSERT_TRUE(rig.imsim.running());
    ASSERT_EQ(testing::handOver(rig.imsim.socket(), chatAddress("s", "b")), 0);

    EXPECT_EQ(rig.windows.findWindow("StandardFrame", "b - s"), 0u);               // not this layout
    EXPECT_EQ(rig.windows.findWindow("StandardFrame", "other - 客服工作台"), 0u);  // another seller
    EXPECT_EQ(rig.windows.findWindow("StandardWindow", "s - 客服工作台"), 0u);     // class must match too
    const WindowHandle top = rig.windows.findWindow("StandardFrame", "s - 客服工作台");
    ASSERT_NE(top, 0u);

    EXPECT_NE(MessengerBridge::walkChildPath(rig.windows, top, "3-6-2-3"), 0u);
    for (const char* path : {"9", "3-9", "3-6-2-9", "3-6-2-3-1", "4-5-2-3"})
        EXPECT_EQ(MessengerBridge::walkChildPath(rig.windows, top, path), 0u) << path;

    // Another variant's path leads to a decoy, never to the chat's box.
    const WindowHandle decoy = MessengerBridge::walkChildPath(rig.windows, top, "7-2-3");
    ASSERT_NE(decoy, 0u);
    ASSERT_TRUE(rig.windows.setText(decoy, "astray"));
    ASSERT_TRUE(rig.windows.postEnter(decoy));
    EXPECT_EQ(rig.imsim.sent(), std::vector<json>{line("s", "b", "astray", "decoy")});
}

TEST(ImSimBridge, AnEmptyTextEmptiesTheBoxAndPostsEnter) {
    Rig rig("single");
    ASSERT_TRUE(rig.imsim.running());
    ASSERT_EQ(testing::handOver(rig.imsim.socket(), chatAddress("s", "b")), 0);
    const WindowHandle box =
        MessengerBridge::walkChildPath(rig.windows, rig.windows.findWindow("StandardFrame", "b - s"), "7-2-3");
    ASSERT_TRUE(rig.windows.setText(box, "a draft"));

    EXPECT_TRUE(rig.bridge.sendToBuyer("s", "b", ""));

    EXPECT_EQ(rig.imsim.sent(), std::vector<json>{line("s", "b", "", "single")});
    EXPECT_EQ(rig.windows.windowText(box), "");
}

TEST(ImSimBridge, AwkwardNicksArriveWholeAndStartNothingElse) {
    Rig rig("all");
    ASSERT_TRUE(rig.imsim.running());
    const auto marker = rig.dir / "started";
    const std::string seller = "卖 家&uid=x?y z";
    const std::string buyer =
        "买家 b&touid=cntaobaoc?d & touch " + marker.string() + "; $(touch " + marker.string() + ")";

    EXPECT_TRUE(rig.bridge.sendToBuyer(seller, buyer, "codes"));

    EXPECT_EQ(rig.imsim.sent(), std::vector<json>{line(seller, buyer, "codes", "single")});
    const json requests = rig.imsim.call({{"op", "requests"}})["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["argv"], json::array({chatAddress(seller, buyer)}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ImSimBridge, NoSendLandsInAnEarlierBuyersBox) {
    for (const char* layout : {"workbench", "single", "all"}) {
        Rig rig(layout);
        ASSERT_TRUE(rig.imsim.running());
        rig.bridge.setSearchBound(300ms);
        ASSERT_TRUE(rig.bridge.sendToBuyer("s", "A", "A's codes")) << layout;

        // The client can no longer be started: B's chat never opens, while A's
        // windows are still there.
        rig.clientPath = (rig.dir / "gone" / "im-sim").string();
        EXPECT_FALSE(rig.bridge.sendToBuyer("s", "B", "B's codes")) << layout;
        rig.clientPath.clear();
        EXPECT_FALSE(rig.bridge.sendToBuyer("s", "B", "B's codes")) << layout;

        EXPECT_EQ(rig.imsim.sent().size(), 1u) << layout;
        const WindowHandle aSingle = rig.windows.findWindow("StandardFrame", "A - s");
        if (aSingle != 0) {
            EXPECT_EQ(rig.windows.windowText(MessengerBridge::walkChildPath(rig.windows, aSingle, "7-2-3")), "");
        }
    }
}

TEST(ImSimBridge, WithNoClientRunningTheSendFailsAfterAboutTenSeconds) {
    const auto dir = testing::freshDirectory("imsim-none");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    WindowServiceClient windows(dir / "aliim.sock");  // nobody listens
    MessengerBridge bridge([] { return testing::imSimPath(); }, windows);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bridge.sendToBuyer("s", "b", "codes"));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 9500ms);
    EXPECT_LT(elapsed, 15s);
}

TEST(ImSimBridge, ConcurrentSendsEachReachTheirOwnBuyer) {
    // The workbench has one box for whichever chat was opened last: sends that
    // overlapped would put one buyer's codes into the other's chat.
    Rig rig("workbench");
    ASSERT_TRUE(rig.imsim.running());
    std::atomic<bool> go{false};
    auto send = [&](const std::string& buyer) {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(rig.bridge.sendToBuyer("s", buyer, buyer + " #" + std::to_string(i)));
    };
    std::thread first(send, "buyer-one"), second(send, "buyer-two");
    go = true;
    first.join();
    second.join();

    const auto sent = rig.imsim.sent();
    ASSERT_EQ(sent.size(), 6u);
    for (const json& s : sent) {
        EXPECT_EQ(s["window"], "workbench");
        EXPECT_EQ(s["text"].get<std::string>().rfind(s["buyer"].get<std::string>() + " #", 0), 0u) << s.dump();
    }
}

}  // namespace
}  // namespace vartelo
