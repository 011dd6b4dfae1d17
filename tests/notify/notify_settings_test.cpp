// The page's choices in a real settings file, and the daily summary's figures
// from real tables in a temporary data directory.

#include "notify/notify_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "notify/daily_figures.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/tables.h"

namespace vartelo::notify {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("vartelo-notify-" + std::to_string(getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

using NotifySettingsFile = TempDir;

TEST_F(NotifySettingsFile, RoundTripsEveryChoice) {
    SettingsFile file(dir / "设置保存文件.ini");
    NotifySettings defaults = loadNotifySettings(file);
    EXPECT_EQ(defaults.policy.reminderMinutes, 60);
    EXPECT_EQ(defaults.policy.quietFrom, -1);

    NotifySettings s;
    s.policy.reminderMinutes = 0;
    s.policy.capPerHour = 7;
    s.policy.quietFrom = 22 * 60 + 30;
    s.policy.quietUntil = 7 * 60;
    s.policy.summaryAt = -1;
    s.policy.disabled = {NoticeKind::StockLow, NoticeKind::DailySummary};
    s.enabled = {{ChannelType::Feishu, true}, {ChannelType::Mail, true}};
    s.smtp = {"smtp.example.cn", 465, MailSecurity::ImplicitTls, "shop@example.cn", "not-stored", "shop@example.cn",
              "boss@example.cn"};
    s.caFile = "/etc/ssl/company-ca.pem";
    ASSERT_TRUE(saveNotifySettings(file, s));

    NotifySettings back = loadNotifySettings(file);
    EXPECT_EQ(back.policy.reminderMinutes, 0);
    EXPECT_EQ(back.policy.capPerHour, 7);
    EXPECT_EQ(back.policy.quietFrom, 22 * 60 + 30);
    EXPECT_EQ(back.policy.quietUntil, 7 * 60);
    EXPECT_EQ(back.policy.summaryAt, -1);
    EXPECT_EQ(back.policy.disabled, s.policy.disabled);
    EXPECT_TRUE(back.enabled[ChannelType::Feishu]);
    EXPECT_FALSE(back.enabled[ChannelType::WeCom]);
    EXPECT_EQ(back.smtp.port, 465);
    EXPECT_EQ(back.smtp.security, MailSecurity::ImplicitTls);
    EXPECT_EQ(back.smtp.password, "");  // the password never goes to the file
    EXPECT_EQ(back.caFile, s.caFile);
}

// Empty or unreadable text reads as the key's default, which is the choice of
// a program never set: the same as the settings' own starting values.
TEST_F(NotifySettingsFile, EmptyAndMalformedValuesReadAsTheDefaults) {
    const NotifySettings never;
    for (const char* text : {"", "x", "-5", "99999999"}) {
        SettingsFile file(dir / ("设置-" + std::to_string(std::string(text).size()) + ".ini"));
        for (const SettingKey* key : {&notifyKeys::reminderMinutes, &notifyKeys::capPerHour, &notifyKeys::mailPort})
            ASSERT_TRUE(writeSetting(file, *key, text));
        const NotifySettings s = loadNotifySettings(file);
        EXPECT_EQ(s.policy.reminderMinutes, never.policy.reminderMinutes) << text;
        EXPECT_EQ(s.policy.capPerHour, never.policy.capPerHour) << text;
        EXPECT_EQ(s.policy.summaryAt, never.policy.summaryAt) << text;
        EXPECT_EQ(s.policy.quietFrom, never.policy.quietFrom) << text;
        EXPECT_EQ(s.smtp.port, never.smtp.port) << text;
        EXPECT_EQ(s.smtp.security, never.smtp.security) << text;
    }
}

// A store that answers, and one that cannot be reached: a channel tells the
// seller which of the two kept its address from it.
class AnsweringStore : public SecretStore {
public:
    explicit AnsweringStore(std::string error) : m_error(std::move(error)) {}
    SecretAnswer read(const std::string&) override { return {{}, m_error}; }
    SecretAnswer write(const std::string&, const std::string&) override { return {{}, m_error}; }

private:
    std::string m_error;
};

TEST(NotifySecrets, AnUnreachableStoreIsToldApartFromAMissingAddress) {
    const NotifySettings settings;
    struct Case {
        ChannelType type;
        const char* storeError;
        const char* told;
    };
    const Case cases[] = {
        {ChannelType::WeCom, "", "未设置地址"},
        {ChannelType::WeCom, "No keyring daemon", "无法读取系统凭据存储（No keyring daemon）"},
        {ChannelType::DingTalk, "No keyring daemon", "无法读取系统凭据存储（No keyring daemon）"},
        {ChannelType::Mail, "No keyring daemon", "无法读取系统凭据存储（No keyring daemon）"},
    };
    for (const Case& c : cases) {
        AnsweringStore store(c.storeError);
        EXPECT_EQ(deliver(channelConfig(c.type, settings, store), Notice{}, TransferOptions{}), c.told)
            << channelKey(c.type) << " " << c.storeError;
    }
}

TEST(NotifyTimes, MalformedTimesMeanNone) {
    EXPECT_EQ(minutesOfText("07:05"), 7 * 60 + 5);
    for (const char* bad : {"", "7", "24:00", "12:60", "ab:cd", "-1:30", "12:3x"})
        EXPECT_EQ(minutesOfText(bad), -1) << bad;
    EXPECT_EQ(textOfMinutes(22 * 60 + 30), "22:30");
}

using DailyFigures = TempDir;

TEST_F(DailyFigures, CountsTodaysOrdersAndCardsAndStockWithoutCardTexts) {
    RecordTableStore store(dir);
    ASSERT_TRUE(addMonitoredItem(store, "王者荣耀点券100"));
    ASSERT_TRUE(addStockCard(store, {"王者荣耀点券100", "KH-111", "MM-222"}));
    ASSERT_TRUE(recordDelivery(
        store, {"王者荣耀点券100", "9001", "买家甲", 2, "KH-901", "MM-901", "", "2026年12月13日9时5分3秒"}));
    ASSERT_TRUE(recordDelivery(
        store, {"王者荣耀点券100", "9001", "买家甲", 2, "KH-902", "MM-902", "", "2026年12月13日9时5分4秒"}));
    ASSERT_TRUE(recordDelivery(
        store, {"王者荣耀点券100", "8000", "买家乙", 1, "KH-800", "MM-800", "", "2026年12月12日23时0分0秒"}));
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 13;
    std::string text = dailyFigures(store, day);
    EXPECT_NE(text.find("今日发货 1 单，发出卡密 2 张"), std::string::npos) << text;
    EXPECT_NE(text.find("王者荣耀点券100：1 张"), std::string::npos) << text;
    for (const char* card : {"KH-", "MM-"}) EXPECT_EQ(text.find(card), std::string::npos) << text;
}

}  // namespace
}  // namespace vartelo::notify
