// The send queue against real robots on 127.0.0.1: a hanging or failing
// channel never holds up the one who posts, and its failure is kept.

#include "notify/send_queue.h"

#include <gtest/gtest.h>

#include "health/health_monitor.h"
#include "loopback_server.h"
#include "notify/health_notifier.h"
#include "robot_receiver.h"

namespace vartelo::notify {
namespace {

using test::Robot;
using test::RobotReceiver;
using namespace std::chrono_literals;

Notice notice(const std::string& text) {
    Notice n;
    n.at = std::time(nullptr);
    n.text = text;
    return n;
}

QueueOptions quick() {
    QueueOptions o;
    o.attempts = 3;
    o.retryDelay = 20ms;
    o.transfer.timeoutSeconds = 2;
    return o;
}

TEST(SendQueue, HangingChannelNeitherBlocksPostsNorStopsTheOthers) {
    RobotReceiver hanging(Robot::WeCom);
    hanging.setMode(RobotReceiver::Mode::Hang);
    RobotReceiver good(Robot::Webhook);
    {
        SendQueue queue(quick());
        queue.setChannels({{ChannelType::WeCom, hanging.url(), "", {}}, {ChannelType::Webhook, good.url(), "", {}}});
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 5; ++i) queue.post(notice("消息 " + std::to_string(i)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
        // Each attempt at the hanging robot ends at the time-out; the other
        // channel still gets the message after it.
        ASSERT_TRUE(test::eventually([&] { return good.count() >= 1; }, 20s));
        auto failures = queue.failures();
        ASSERT_TRUE(failures.count(ChannelType::WeCom));
        EXPECT_NE(failures[ChannelType::WeCom].reason, "");
        EXPECT_FALSE(failures.count(ChannelType::Webhook));
    }
    hanging.release();
}

TEST(SendQueue, RetriesUntilTheChannelTakesIt) {
    int calls = 0;
    SendQueue queue(quick(), [&](const ChannelConfig&, const Notice&, const TransferOptions&) {
        return ++calls < 3 ? std::string("HTTP 502") : std::string();
    });
    queue.setChannels({{ChannelType::Webhook, "http://127.0.0.1:9/", "", {}}});
    queue.post(notice("x"));
    ASSERT_TRUE(queue.waitIdle(5s));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(queue.delivered(), 1u);
    EXPECT_TRUE(queue.failures().empty());
}

TEST(SendQueue, KeepsTheLastFailureWithItsTimeAndNoSecret) {
    std::vector<std::string> told;
    SendQueue queue(
        quick(),
        [](const ChannelConfig& c, const Notice&, const TransferOptions&) {
            return "refused for " + c.webhook + " with " + c.secret;
        },
        [] { return std::time_t{1765000000}; });
    queue.setFailureListener([&](ChannelType, const ChannelFailure& f) { told.push_back(f.reason); });
    queue.setChannels(
        {{ChannelType::DingTalk, "https://oapi.dingtalk.com/robot/send?access_token=T0KEN123", "SECRET9", {}}});
    queue.post(notice("x"));
    ASSERT_TRUE(queue.waitIdle(5s));
    auto failure = queue.failures().at(ChannelType::DingTalk);
    EXPECT_EQ(failure.at, 1765000000);
    EXPECT_EQ(failure.reason.find("T0KEN123"), std::string::npos) << failure.reason;
    EXPECT_EQ(failure.reason.find("SECRET9"), std::string::npos) << failure.reason;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], failure.reason);
}

TEST(SendQueue, FullQueueDropsItsOldestInsteadOfGrowing) {
    std::mutex gate;
    gate.lock();
    std::vector<std::string> sent;
    QueueOptions o = quick();
    o.bound = 3;
    {
        SendQueue queue(o, [&](const ChannelConfig&, const Notice& n, const TransferOptions&) {
            std::lock_guard<std::mutex> g(gate);
            sent.push_back(n.text);
            return std::string();
        });
        queue.setChannels({{ChannelType::Webhook, "http://127.0.0.1:9/", "", {}}});
        for (int i = 0; i < 10; ++i) queue.post(notice(std::to_string(i)));
        EXPECT_LE(queue.pending(), 4u);
        gate.unlock();
        ASSERT_TRUE(queue.waitIdle(5s));
        EXPECT_GE(queue.dropped(), 6u);
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "9");
}

// A problem reported while the only channel hangs: the reporting call (what a
// delivery pass makes) returns at once, and the message still goes out later.
TEST(HealthNotifier, ReportingNeverWaitsForAHangingChannel) {
    RobotReceiver robot(Robot::Feishu, "fs-secret");
    robot.setMode(RobotReceiver::Mode::Hang);
    HealthMonitor health;
    SendQueue queue(quick());
    queue.setChannels({{ChannelType::Feishu, robot.url(), "fs-secret", {}}});
    PolicySettings settings;
    settings.summaryAt = -1;
    HealthNotifier notifier(health, queue, nullptr, settings);

    auto start = std::chrono::steady_clock::now();
    health.begin(ProblemKind::LoginEnded, {}, "登录失效，请重新登录淘宝");
    health.begin(ProblemKind::StockLow, "点券", "库存预警：点券，剩余 1 张");
    health.clear(ProblemKind::LoginEnded);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);

    ASSERT_TRUE(test::eventually([&] { return robot.count() >= 1; }, 10s));
    robot.setMode(RobotReceiver::Mode::Accept);
    robot.release();
    ASSERT_TRUE(queue.waitIdle(30s));
    auto got = robot.received();
    ASSERT_GE(got.size(), 3u);
    for (const auto& r : got) EXPECT_EQ(r.verdict, "");
    EXPECT_NE(got.back().body.find("登录已恢复"), std::string::npos) << got.back().body;
}

}  // namespace
}  // namespace vartelo::notify
