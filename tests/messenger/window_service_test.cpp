// The window service's socket: where it is, who may use it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "imsim_process.h"
#include "messenger/local_socket.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_service_client.h"

namespace vartelo {
namespace {

TEST(WindowServiceSocket, DefaultsToTheRuntimeDirectoryElseTmp) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(defaultWindowServiceSocket(), std::filesystem::path("/run/user/4242/aliim.sock"));
    const std::filesystem::path fallback = "/tmp/aliim-" + std::to_string(getuid()) + ".sock";
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(defaultWindowServiceSocket(), fallback);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(defaultWindowServiceSocket(), fallback);
    if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST(WindowServiceSocket, IsOwnerOnlyAndNotTakenOverWhileInUse) {
    const auto dir = testing::freshDirectory("imsim-perm");
    testing::ImSimProcess imsim(dir, "single");
    ASSERT_TRUE(imsim.running());
    struct stat st {};
    ASSERT_EQ(lstat(imsim.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, getuid());

    // A second client on the same socket refuses to start; the first one still serves.
    std::string error;
    EXPECT_FALSE(listenLocal(imsim.socket(), error).valid());
    EXPECT_NE(error.find("already"), std::string::npos);
    EXPECT_TRUE(imsim.call({{"op", "requests"}})["ok"].get<bool>());
}

TEST(WindowServiceSocket, LeavesOtherFilesAloneAndReplacesAStaleSocket) {
    const auto dir = testing::freshDirectory("imsim-stale");
    const auto regular = dir / "not-a-socket";
    std::ofstream(regular) << "keep me";
    std::string error;
    EXPECT_FALSE(listenLocal(regular, error).valid());
    EXPECT_TRUE(std::filesystem::is_regular_file(regular));

    const auto path = dir / "stale.sock";
    { UniqueFd abandoned = listenLocal(path, error); }  // closed, file left behind
    ASSERT_TRUE(std::filesystem::exists(path));
    UniqueFd fresh = listenLocal(path, error);
    EXPECT_TRUE(fresh.valid()) << error;
}

TEST(WindowServiceSocket, UnknownWindowsAndBadRequestsAreRefused) {
    const auto dir = testing::freshDirectory("imsim-bad");
    testing::ImSimProcess imsim(dir, "all");
    ASSERT_TRUE(imsim.running());
    WindowServiceClient client(imsim.socket());
    EXPECT_FALSE(client.setText(987654321, "x"));
    EXPECT_FALSE(client.postEnter(987654321));
    EXPECT_TRUE(client.children(987654321).empty());
    EXPECT_EQ(client.exchange("not json").value_or(""), R"({"error":"not a JSON object","ok":false})");
    // A hand-over that is not a chat address opens nothing.
    EXPECT_NE(testing::handOver(imsim.socket(), "aliim:sendmsg?uid=cntaobaos"), 0);
    EXPECT_NE(testing::handOver(imsim.socket(), "aliim:sendmsg?uid=cntaobaos&touid=b"), 0);
    EXPECT_EQ(client.findWindow("StandardFrame", "s - 客服工作台"), 0u);
}

TEST(ImSimHandOver, SplitsAtTheFirstTouidOnly) {
    const auto dir = testing::freshDirectory("imsim-split");
    testing::ImSimProcess imsim(dir, "single");
    ASSERT_TRUE(imsim.running());
    WindowServiceClient client(imsim.socket());
    ASSERT_EQ(testing::handOver(imsim.socket(), "aliim:sendmsg?uid=cntaobaos?x y&touid=cntaobaob&touid=cntaobaoc"), 0);
    EXPECT_NE(client.findWindow("StandardFrame", "b&touid=cntaobaoc - s?x y"), 0u);
}

TEST(ImSimWorkbench, TheChatHeaderNamesTheShownChatExactly) {
    const struct {
        const char* layout;
        const char* openDelay;
        const char* windowClass;
        const char* title;
        const char* boxPath;
        const char* headerPath;
        const char* headerRightAfter;  // once "tom" has been asked for after "Tom"
        const char* headerLater;       // 1.3 s later
    } cases[] = {
        {"workbench", "0", "StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "tom", "tom"},
        {"window", "0", "StandardWindow", "s--客服工作台", "4-5-2-3", "4-5-1", "tom", "tom"},
        {"workbench", "1000", "StandardFrame", "s - 客服工作台", "3-6-2-3", "3-6-1", "Tom", "tom"},
        {"window", "never", "StandardWindow", "s--客服工作台", "4-5-2-3", "4-5-1", "Tom", "Tom"},
    };
    for (const auto& c : cases) {
        const std::string row = std::string(c.layout) + " open delay " + c.openDelay;
        const auto dir = testing::freshDirectory("imsim-header");
        testing::ImSimProcess imsim(dir, c.layout, std::string(c.openDelay));
        ASSERT_TRUE(imsim.running()) << row;
        WindowServiceClient client(imsim.socket());
        ASSERT_EQ(testing::handOver(imsim.socket(), chatAddress("s", "Tom")), 0) << row;
        WindowHandle top = 0;
        for (int i = 0; i < 300 && top == 0; ++i) {
            top = client.findWindow(c.windowClass, c.title);
            if (top == 0) std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        ASSERT_NE(top, 0u) << row;
        const WindowHandle header = MessengerBridge::walkChildPath(client, top, c.headerPath);
        const WindowHandle box = MessengerBridge::walkChildPath(client, top, c.boxPath);
        ASSERT_NE(header, 0u) << row;
        EXPECT_EQ(client.windowText(header), "Tom") << row;
        ASSERT_TRUE(client.setText(box, "Tom's draft"));

        ASSERT_EQ(testing::handOver(imsim.socket(), chatAddress("s", "tom")), 0) << row;
        EXPECT_EQ(client.windowText(header), c.headerRightAfter) << row;
        std::this_thread::sleep_for(std::chrono::milliseconds{1300});
        EXPECT_EQ(client.windowText(header), c.headerLater) << row;
        // Tom's draft does not go along into tom's chat.
        EXPECT_EQ(client.windowText(box), std::string(c.headerLater) == "Tom" ? "Tom's draft" : "") << row;
    }
}

TEST(ImSimHandOver, FailsWhenNoClientRuns) {
    const auto dir = testing::freshDirectory("imsim-absent");
    EXPECT_EQ(testing::handOver(dir / "aliim.sock", "aliim:sendmsg?uid=cntaobaos&touid=cntaobaob"), 1);
}

}  // namespace
}  // namespace vartelo
