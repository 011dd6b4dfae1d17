// The event log's files: one line per event with the local time, UTF-8,
// rotated by size into a bounded number of files.

#include "health/event_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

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
    EventLog log(dir / "log");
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
    EXPECT_NE(text.find("[发货] 发货：订单 1，宝贝 {0} 点卡\n"), std::string::npos);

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

}  // namespace
}  // namespace vartelo
