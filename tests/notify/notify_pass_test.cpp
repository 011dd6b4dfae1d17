// Real delivery passes against market-sim while the only notification channel
// hangs: the pass reports its problems and goes on at its own pace.

#include "delivery_fixture.h"
#include "health/health_monitor.h"
#include "delivery/health_reporter.h"
#include "loopback_server.h"
#include "notify/health_notifier.h"
#include "notify/send_queue.h"
#include "robot_receiver.h"

namespace vartelo::testing {
namespace {

using namespace std::chrono_literals;
using test::Robot;
using test::RobotReceiver;

class NotifyPass : public DeliveryFixture {
protected:
    void pass() {
        auto inner = std::shared_ptr<DeliveryObserver>(&observer, [](DeliveryObserver*) {});
        HealthReporter reporter(
            health, nullptr, store.get(), memory, [](const std::string&) { return -1LL; }, inner);
        DeliveryCycle cycle(env, reporter, ledger);
        cycle.run();
        reporter.passEnded();
    }
    void logIn() {
        auto [cookie2, token] = sim.openSession();
        cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
        cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
    }

    HealthMonitor health;
    PassMemory memory;
};

TEST_F(NotifyPass, AHangingChannelDoesNotDelayAPass) {
    RobotReceiver robot(Robot::WeCom);
    robot.setMode(RobotReceiver::Mode::Hang);
    notify::QueueOptions options;
    options.attempts = 1;
    options.transfer.timeoutSeconds = 60;
    notify::SendQueue queue(options);
    queue.setChannels({{notify::ChannelType::WeCom, robot.url(), "", {}}});
    notify::PolicySettings settings;
    settings.summaryAt = -1;
    notify::HealthNotifier notifier(health, queue, nullptr, settings);

    monitor("点卡");
    stock("点卡", {{"N1", "S1"}});
    ASSERT_TRUE(sim.expireSession());
    pass();
    ASSERT_TRUE(health.isOpen(ProblemKind::LoginEnded));
    // The first notice is now held by the robot for up to a minute.
    ASSERT_TRUE(test::eventually([&] { return robot.count() == 1; }, 10s));

    logIn();
    order("80001", "点卡", "1", "买家甲");
    auto start = std::chrono::steady_clock::now();
    pass();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(health.isOpen(ProblemKind::LoginEnded));
    EXPECT_EQ(simState("80001"), "shipped");
    EXPECT_EQ(client.messages().size(), 1u);
    // Far below the minute the channel holds the queue.
    EXPECT_LT(took, 20s);
    EXPECT_EQ(robot.count(), 1u);
    EXPECT_GE(queue.pending(), 2u);  // the held notice and the clearing behind it
}

}  // namespace
}  // namespace vartelo::testing
