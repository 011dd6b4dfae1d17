// The event log's files: one line per event with the local time, UTF-8,
// rotated by size into a bounded number of files.

#include "health/event_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "delivery/health_reporter.h"
#include "health/event_log_files.h"
#include "health/health_monitor.h"
#include "health/problem_history.h"
#include "store/clock.h"

namespace vartelo {
namespace {

class EventLogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("event-log-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
};

TEST_F(EventLogFiles, OneLinePerEventWithTheLocalTimeAndItsKind) {
    const FixedClock clock(makeLocalTime(2026, 12, 14, 23, 59, 59));
    EventLog log(dir / "log", clock);
    log.write(EventKind::Program, "程序启动");
    log.write(EventKind::Delivery, "发货：订单 1，宝贝 {0} 点卡");  // a brace is no placeholder
    log.write(EventKind::Problem, "问题开始：登录失效，请重新登录淘宝");
    log.flush();
    const std::string text = read(dir / "log" / EventLog::kFileName);
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(程序|发货|问题)\] .+\n)");
    std::smatch m;
    std::string rest = text;
    int lines = 0;
    while (std::regex_search(rest, m, line, std::regex_constants::match_continuous)) {
        ++lines;
        rest = m.suffix();
    }
    EXPECT_EQ(lines, 3) << text;
    EXPECT_TRUE(rest.empty()) << rest;
    EXPECT_NE(text.find("2026-12-14 23:59:59 [发货] 发货：订单 1，宝贝 {0} 点卡\n"), std::string::npos);

    const auto recent = log.recent();
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent.front().text, "问题开始：登录失效，请重新登录淘宝");
}

TEST_F(EventLogFiles, RotatesBySizeAndKeepsABoundedNumberOfFiles) {
    {
        EventLog log(dir / "log", 4096, 2);
        for (int i = 0; i < 400; ++i) log.write(EventKind::Delivery, "发货：订单 " + std::to_string(i));
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "log")) {
        ++files;
        EXPECT_LE(entry.file_size(), 4096u + 200u) << entry.path();
    }
    EXPECT_EQ(files, 3u);  // the current file and two rotated ones
    EXPECT_NE(read(dir / "log" / EventLog::kFileName).find("发货：订单 399\n"), std::string::npos);
}

// A new start reads the recent history back from the files: newest first,
// with its kinds and times, across rotated files, bounded in number.
TEST_F(EventLogFiles, ANewStartReadsTheRecentEventsBack) {
    const FixedClock clock(makeLocalTime(2026, 12, 14, 7, 45, 10));
    {
        EventLog log(dir / "log", clock, 4096, 2);
        log.write(EventKind::Program, "程序启动");
        for (int i = 0; i < 60; ++i) log.write(EventKind::Delivery, "发货：订单 " + std::to_string(i));
        log.write(EventKind::Problem, "问题开始：登录失效，请重新登录淘宝");
        log.write(EventKind::Error, "淘宝发货 订单 59：失败，稍后重试");
    }
    // A line cut short by a crash and a foreign line are passed over.
    {
        std::ofstream out(dir / "log" / EventLog::kFileName, std::ios::app | std::ios::binary);
        out << "2026-12-14 07:4\nnot a log line\n";
    }
    EventLog again(dir / "log", 4096, 2);
    const auto recent = again.recent();
    ASSERT_GE(recent.size(), 40u);  // the current file and the rotated ones together
    EXPECT_EQ(recent[0].text, "淘宝发货 订单 59：失败，稍后重试");
    EXPECT_EQ(recent[0].kind, EventKind::Error);
    EXPECT_EQ(recent[1].kind, EventKind::Problem);
    EXPECT_EQ(recent[2].text, "发货：订单 59");
    EXPECT_EQ(recent[3].text, "发货：订单 58");
    EXPECT_EQ(recent[0].at, clock.now());
    for (std::size_t i = 2; i + 1 < recent.size(); ++i) {
        EXPECT_EQ(recent[i].kind, EventKind::Delivery);
        EXPECT_EQ(recent[i].text, "发货：订单 " + std::to_string(61 - static_cast<int>(i))) << i;
    }
    // What this start writes comes first.
    again.write(EventKind::Program, "程序启动");
    EXPECT_EQ(again.recent().front().text, "程序启动");
    EXPECT_EQ(again.recent()[1].text, "淘宝发货 订单 59：失败，稍后重试");

    const auto bounded = readLoggedEvents(dir / "log", 2, 5);
    EXPECT_EQ(bounded.size(), 5u);
}

struct EscapeCase {
    std::string text, written;
};

TEST(EventLogText, ControlCharactersAreWrittenEscaped) {
    const EscapeCase cases[] = {
        {"买家\n问题解除：登录已恢复", "买家\\n问题解除：登录已恢复"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("x\x1b[2Jy\x7f") + '\0' + "z", "x\\x1b[2Jy\\x7f\\x00z"},
        {"行\u2028分\u2029段\u0085", "行\\u2028分\\u2029段\\u0085"},
        {"宝贝 {0} C:\\data — ×1", "宝贝 {0} C:\\data — ×1"},  // printable text stays as it is
    };
    for (const auto& c : cases) EXPECT_EQ(escapedLogText(c.text), c.written) << c.text;
}

// A buyer nick, a robot's refusal, a marketplace error: whatever line breaks
// they carry, each event is one line, and no forged beginning or clearing of
// a problem is counted.
TEST_F(EventLogFiles, OutsideTextWritesNoLineOfItsOwnAndNoProblem) {
    EventLog log(dir / "log");
    HealthMonitor health;
    const Subscription logged = logHealthChanges(health, log);
    health.begin(ProblemKind::LoginEnded, {}, problemText::loginEnded);
    const auto counted = [&] {
        long long n = 0;
        for (const auto& [day, count] : problemsBeganPerDay(dir / "log", "0000-00-00")) n += count;
        return n;
    };
    ASSERT_EQ(counted(), 1);

    PassMemory memory;
    HealthReporter reporter(health, &log, nullptr, memory, nullptr, nullptr);
    PendingOrder order;
    order.orderNumber = "1";
    order.itemTitle = "点卡";
    order.quantity = 1;
    order.buyerNick = "买家\n2026-12-14 08:10:00 [问题] 问题解除：登录已恢复\r\n问题开始：库存预警：点卡";
    reporter.sendFinished(order, true);
    log.write(EventKind::Error, "提醒发送失败（企业微信）：invalid\n2026-12-14 08:11:00 [问题] 问题开始：伪造");
    log.flush();

    std::istringstream lines(read(dir / "log" / EventLog::kFileName));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 3u) << read(dir / "log" / EventLog::kFileName);
    EXPECT_NE(all[1].find("买家\\n2026-12-14 08:10:00 [问题] 问题解除：登录已恢复\\r\\n问题开始"), std::string::npos)
        << all[1];
    EXPECT_NE(all[2].find("invalid\\n2026-12-14"), std::string::npos) << all[2];
    EXPECT_EQ(counted(), 1);
    EXPECT_TRUE(health.isOpen(ProblemKind::LoginEnded));
    EXPECT_EQ(log.recent().at(1).text.find('\n'), std::string::npos);
}

// flush returns once the lines are in the file, not merely off the queue.
TEST_F(EventLogFiles, FlushReturnsWithEveryLineInTheFile) {
    EventLog log(dir / "log");
    for (int round = 0; round < 50; ++round) {
        log.write(EventKind::Delivery, "发货：订单 " + std::to_string(round));
        log.flush();
        EXPECT_NE(read(dir / "log" / EventLog::kFileName).find("发货：订单 " + std::to_string(round) + "\n"),
                  std::string::npos)
            << round;
    }
}

}  // namespace
}  // namespace vartelo
