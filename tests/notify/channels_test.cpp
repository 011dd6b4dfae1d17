// Each channel's message against a robot on 127.0.0.1 that checks it the way
// the real robot's documentation states, signatures included.

#include "notify/channels.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "notify/channel_format.h"
#include "robot_receiver.h"

extern char** environ;

namespace vartelo::notify {
namespace {

using test::Robot;
using test::RobotReceiver;

Notice sample() {
    Notice n;
    n.kind = NoticeKind::StockLow;
    n.phase = NoticePhase::Began;
    n.at = std::time(nullptr);
    n.subject = "王者荣耀点券 100";
    n.text = "库存预警：王者荣耀点券 100，剩余 2 张";
    n.fields = {{"剩余", "2"}};
    return n;
}

ChannelType typeOf(Robot robot) {
    switch (robot) {
        case Robot::WeCom:
            return ChannelType::WeCom;
        case Robot::DingTalk:
            return ChannelType::DingTalk;
        case Robot::Feishu:
            return ChannelType::Feishu;
        case Robot::Webhook:
            return ChannelType::Webhook;
    }
    return ChannelType::Webhook;
}

std::string contentOf(Robot robot, const std::string& body) {
    nlohmann::json j = nlohmann::json::parse(body);
    switch (robot) {
        case Robot::WeCom:
        case Robot::DingTalk:
            return j["text"]["content"];
        case Robot::Feishu:
            return j["content"]["text"];
        case Robot::Webhook:
            return j["text"];
    }
    return {};
}

struct Case {
    const char* name;
    Robot robot;
    std::string secret;
};

class ChannelMessage : public ::testing::TestWithParam<Case> {};

TEST_P(ChannelMessage, ArrivesAsDocumentedAndIsAccepted) {
    const Case& c = GetParam();
    RobotReceiver robot(c.robot, c.secret);
    ChannelConfig channel{typeOf(c.robot), robot.url(), c.secret, {}};
    Notice notice = sample();

    EXPECT_EQ(deliver(channel, notice, {}), "");

    auto got = robot.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].verdict, "");
    EXPECT_EQ(contentOf(c.robot, got[0].body), "【Vartelo】" + notice.text);
    if (c.robot == Robot::Webhook) {
        nlohmann::json j = nlohmann::json::parse(got[0].body);
        EXPECT_EQ(j["kind"], "stock_low");
        EXPECT_EQ(j["phase"], "began");
        EXPECT_EQ(j["timestamp"], notice.at);
        EXPECT_EQ(j["subject"], notice.subject);
        EXPECT_EQ(j["fields"]["剩余"], "2");
    }
    if (c.robot == Robot::DingTalk && !c.secret.empty()) {
        // The signature travels URL-encoded: base64's '+', '/' and '=' never raw.
        std::string query = got[0].target.substr(got[0].target.find("&sign=") + 6);
        EXPECT_EQ(query.find_first_of("+/="), std::string::npos) << query;
    }
}

INSTANTIATE_TEST_SUITE_P(Robots, ChannelMessage,
                         ::testing::Values(Case{"wecom", Robot::WeCom, ""}, Case{"dingtalk", Robot::DingTalk, ""},
                                           Case{"dingtalk_signed", Robot::DingTalk, "SEC2b7c1e9a44d3f0b8c6a5e2d1f0"},
                                           Case{"feishu", Robot::Feishu, ""},
                                           Case{"feishu_signed", Robot::Feishu, "fs7Kq2Lm9Xw3Pz+/="},
                                           Case{"webhook", Robot::Webhook, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrong signing secret is refused by the robot, and the refusal, not a
// success, is what the program reports: without naming any secret.
TEST(ChannelRefusal, WrongSecretIsReportedWithoutSecrets) {
    for (Robot r : {Robot::DingTalk, Robot::Feishu}) {
        RobotReceiver robot(r, "the-right-secret-123");
        ChannelConfig channel{typeOf(r), robot.url(), "a-wrong-secret-456", {}};
        std::string reason = deliver(channel, sample(), {});
        EXPECT_NE(reason, "");
        EXPECT_NE(reason.find(r == Robot::DingTalk ? "sign not match" : "sign match fail"), std::string::npos)
            << reason;
        for (const std::string& secret : secretsOf(channel)) EXPECT_EQ(reason.find(secret), std::string::npos);
    }
}

TEST(ChannelRefusal, ServerErrorAndUnreachableAreFailures) {
    RobotReceiver hook(Robot::Webhook);
    hook.setMode(RobotReceiver::Mode::Refuse);
    EXPECT_EQ(deliver({ChannelType::Webhook, hook.url(), "", {}}, sample(), {}), "HTTP 500");

    RobotReceiver wecom(Robot::WeCom);
    wecom.setMode(RobotReceiver::Mode::Refuse);
    EXPECT_NE(deliver({ChannelType::WeCom, wecom.url(), "", {}}, sample(), {}), "");

    // Nothing listens on port 1: the address (with its key) must not show.
    ChannelConfig gone{ChannelType::WeCom, "http://127.0.0.1:1/cgi-bin/webhook/send?key=k3y-s3cret-value", "", {}};
    std::string reason = deliver(gone, sample(), {});
    EXPECT_NE(reason, "");
    EXPECT_EQ(reason.find("k3y-s3cret-value"), std::string::npos) << reason;
}

TEST(ChannelRefusal, HangingRobotIsGivenUpAtTheTimeOut) {
    RobotReceiver robot(Robot::WeCom);
    robot.setMode(RobotReceiver::Mode::Hang);
    TransferOptions options;
    options.timeoutSeconds = 1;
    auto start = std::chrono::steady_clock::now();
    std::string reason = deliver({ChannelType::WeCom, robot.url(), "", {}}, sample(), options);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(reason, "");
    EXPECT_LT(took, std::chrono::seconds(5));
    robot.release();
}

// The signatures by the documents' recipes, against an independent HMAC.
TEST(Signatures, MatchTheDocumentedRecipe) {
    EXPECT_EQ(dingtalkSign(1700000000000, "SECabc"), test::referenceSignature("SECabc", "1700000000000\nSECabc"));
    EXPECT_EQ(feishuSign(1700000000, "abc"), test::referenceSignature("1700000000\nabc", ""));
    std::string url = dingtalkSignedUrl("https://oapi.dingtalk.com/robot/send?access_token=T", "SECabc", 1700000000000);
    EXPECT_EQ(url.rfind("https://oapi.dingtalk.com/robot/send?access_token=T&timestamp=1700000000000&sign=", 0), 0u);
}

TEST(MailMessage, RefusesHeaderInjection) {
    EXPECT_EQ(mailMessage("a@x.cn\r\nBcc: evil@y.cn", "b@x.cn", "s", "t", 0), "");
    EXPECT_EQ(mailMessage("a@x.cn", "b@x.cn\nBcc: evil@y.cn", "s", "t", 0), "");
    std::string m = mailMessage("Vartelo <a@x.cn>", "b@x.cn", "库存", "正文", 0);
    EXPECT_NE(m.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(m.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
}

// zh_CN.UTF-8 as the process locale, as Qt sets it from a Chinese desktop's
// environment: the system's, or one compiled into `dir` from glibc's sources.
bool useChineseLocale(const std::filesystem::path& dir) {
    if (std::setlocale(LC_ALL, "zh_CN.UTF-8")) return true;
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "zh_CN.UTF-8").string();
    std::vector<std::string> args{"localedef", "-i", "zh_CN", "-f", "UTF-8", out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "zh_CN.UTF-8") != nullptr;
}

TEST(MailMessage, DateHasEnglishNamesUnderAChineseLocale) {
    const auto dir = std::filesystem::temp_directory_path() / ("zh-locale-" + std::to_string(getpid()));
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!useChineseLocale(dir)) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no zh_CN.UTF-8 locale and none could be made";
    }
    // The locale is in force: the C library's own names are Chinese now.
    std::tm monday{};
    monday.tm_wday = 1;
    monday.tm_mon = 11;
    char names[64];
    std::strftime(names, sizeof names, "%a %b", &monday);
    const std::string localNames = names;

    const std::time_t at = 1765700000;  // a Sunday or Monday in December, by time zone
    const std::string message = mailMessage("a@x.cn", "b@x.cn", "库存", "正文", at);
    const std::string date = mailDate(at);
    std::setlocale(LC_ALL, before.c_str());
    unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);

    EXPECT_NE(localNames, "Mon Dec");
    const std::regex rfc5322(
        R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4})");
    EXPECT_TRUE(std::regex_match(date, rfc5322)) << date;
    EXPECT_EQ(message.rfind("Date: " + date + "\r\n", 0), 0u) << message;
}

}  // namespace
}  // namespace vartelo::notify
