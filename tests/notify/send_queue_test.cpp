// The send queue against real robots on 127.0.0.1: a hanging or failing
// channel never holds up the one who posts, and its failure is kept.

#include "notify/send_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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
        ASSERT_TRUE(test::eventually([&] { return good.count() >= 5; }, 20s));
        // The hanging robot's attempts end at their time-out and are kept.
        ASSERT_TRUE(test::eventually([&] { return queue.failures().count(ChannelType::WeCom) == 1; }, 20s));
        auto failures = queue.failures();
        EXPECT_NE(failures[ChannelType::WeCom].reason, "");
        EXPECT_FALSE(failures.count(ChannelType::Webhook));
    }
    hanging.release();
}

// 企业微信 holds its first request, 飞书 refuses and waits out its pause before
// the next attempt, both far longer than the test runs: every notice reaches
// the healthy webhook meanwhile, in the order posted.
TEST(SendQueue, EachChannelGoesAtItsOwnPace) {
    RobotReceiver hanging(Robot::WeCom);
    hanging.setMode(RobotReceiver::Mode::Hang);
    RobotReceiver refusing(Robot::Feishu);
    refusing.setMode(RobotReceiver::Mode::Refuse);
    RobotReceiver good(Robot::Webhook);
    QueueOptions o;
    o.attempts = 3;
    o.retryDelay = std::chrono::minutes(30);
    o.transfer.timeoutSeconds = 1800;
    {
        SendQueue queue(o);
        queue.setChannels({{ChannelType::WeCom, hanging.url(), "", {}},
                           {ChannelType::Feishu, refusing.url(), "", {}},
                           {ChannelType::Webhook, good.url(), "", {}}});
        queue.post(notice("库存不足：点卡"));
        ASSERT_TRUE(test::eventually([&] { return hanging.count() == 1 && refusing.count() == 1; }, 20s));
        queue.post(notice("登录失效，请重新登录淘宝"));
        ASSERT_TRUE(test::eventually([&] { return good.count() == 2; }, 20s));
        // The other two are still at their first notice's first attempt.
        EXPECT_EQ(hanging.count(), 1u);
        EXPECT_EQ(refusing.count(), 1u);
        EXPECT_TRUE(queue.failures().empty());
        const auto got = good.received();
        EXPECT_NE(got[0].body.find("库存不足"), std::string::npos);
        EXPECT_NE(got[1].body.find("登录失效"), std::string::npos);
    }
    hanging.release();
}

// What a channel could not send before the end goes at the next start, unless
// it has grown stale; what a channel took is not sent again.
TEST(SendQueue, UnsentNoticesAreSentAtTheNextStartUnlessStale) {
    const auto dir = std::filesystem::temp_directory_path() / ("kept-notices-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::time_t now = 1765000000;
    QueueOptions o = quick();
    o.attempts = 1;
    o.transfer.timeoutSeconds = 1800;
    o.keepFile = dir / "未发提醒.json";
    RobotReceiver good(Robot::Webhook);
    RobotReceiver hanging(Robot::WeCom);
    hanging.setMode(RobotReceiver::Mode::Hang);
    {
        const FixedClock clock(now);
        SendQueue queue(o, nullptr, clock);
        queue.setChannels({{ChannelType::WeCom, hanging.url(), "", {}}, {ChannelType::Webhook, good.url(), "", {}}});
        Notice fresh = notice("库存不足：点卡\n第二行");
        fresh.at = now - 60;
        fresh.subject = "点卡";
        fresh.fields = {{"item", "点卡"}};
        Notice stale = notice("登录失效，请重新登录淘宝");
        stale.at = now - 2 * 24 * 3600;
        queue.post(fresh);
        queue.post(stale);
        ASSERT_TRUE(test::eventually([&] { return good.count() == 2 && hanging.count() == 1; }, 20s));
    }
    hanging.release();
    ASSERT_TRUE(std::filesystem::exists(o.keepFile));

    RobotReceiver back(Robot::WeCom);
    {
        const FixedClock clock(now + 3600);
        SendQueue queue(o, nullptr, clock);
        queue.setChannels({{ChannelType::WeCom, back.url(), "", {}}, {ChannelType::Webhook, good.url(), "", {}}});
        queue.resumeKept();
        ASSERT_TRUE(queue.waitIdle(20s));
    }
    const auto got = back.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].verdict, "");
    EXPECT_NE(got[0].body.find("第二行"), std::string::npos) << got[0].body;
    EXPECT_EQ(good.count(), 2u);
    // Sent once: the next start finds nothing.
    EXPECT_FALSE(std::filesystem::exists(o.keepFile));
    std::filesystem::remove_all(dir);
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
    const FixedClock clock(1765000000);
    SendQueue queue(
        quick(),
        [](const ChannelConfig& c, const Notice&, const TransferOptions&) {
            return "refused for " + c.webhook + " with " + c.secret;
        },
        clock);
    const Subscription failures =
        queue.onFailure([&](ChannelType, const ChannelFailure& f) { told.push_back(f.reason); });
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
