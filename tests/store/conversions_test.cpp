// Field conversions and the date text, as tables of cases.

#include <gtest/gtest.h>

#include <array>

#include "store/clock.h"
#include "store/delivery_time.h"
#include "store/tables.h"

namespace vartelo {
namespace {

struct IntCase {
    const char* text;
    int value;
};

class ParseLeadingIntTest : public ::testing::TestWithParam<IntCase> {};

// Reads ASCII or full-width digits from the start and stops at the first other character. No
// digit, a sign or a leading space all give 0, and the "3１x" case reads 31. Overflow stops at
// INT_MAX, 2147483647.
TEST_P(ParseLeadingIntTest, ReadsLeadingDigits) {
    EXPECT_EQ(parseLeadingInt(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseLeadingIntTest,
                         ::testing::Values(IntCase{"0", 0}, IntCase{"20", 20}, IntCase{"5件", 5},
                                           IntCase{"１２", 12},  // full-width digits
                                           IntCase{"3１x", 31},  // mixed widths
                                           IntCase{"", 0}, IntCase{"abc", 0}, IntCase{"-5", 0},
                                           IntCase{" 7", 0},        // a leading space is not a digit
                                           IntCase{"\xEF\xBC", 0},  // cut-off full-width character
                                           IntCase{"99999999999999999999", 2147483647}));

struct FlagCase {
    const char* text;
    bool value;
};

class ParseCardFlagTest : public ::testing::TestWithParam<FlagCase> {};

// Only two exact texts read true. A trailing space, ASCII "true" or "1" all read false.
TEST_P(ParseCardFlagTest, OnlyYesAndTrueReadTrue) {
    EXPECT_EQ(parseCardFlag(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseCardFlagTest,
                         ::testing::Values(FlagCase{"是", true}, FlagCase{"真", true}, FlagCase{"假", false},
                                           FlagCase{"", false}, FlagCase{"否", false}, FlagCase{"真 ", false},
                                           FlagCase{"true", false}, FlagCase{"1", false}));

// The text written for true is one that parseCardFlag reads back as true.
TEST(CardFlagText, WritesTrueAndFalse) {
    EXPECT_EQ(cardFlagText(true), "真");
    EXPECT_EQ(cardFlagText(false), "假");
}

struct TimeCase {
    int year, month, day, hour, minute, second;
    const char* text;
};

class DeliveryTimeTextTest : public ::testing::TestWithParam<TimeCase> {};

// Trailing zero parts are dropped: zero seconds alone, then minutes and seconds, then the whole
// time of day. Zeros before a nonzero part stay, as in 0时0分7秒.
TEST_P(DeliveryTimeTextTest, DropsTrailingZeroParts) {
    const auto& c = GetParam();
    EXPECT_EQ(deliveryTimeText(makeLocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeliveryTimeTextTest,
                         ::testing::Values(TimeCase{2013, 7, 9, 10, 5, 3, "2013年7月9日10时5分3秒"},
                                           TimeCase{2013, 7, 9, 10, 5, 0, "2013年7月9日10时5分"},
                                           TimeCase{2013, 7, 9, 0, 0, 0, "2013年7月9日"},
                                           TimeCase{2013, 7, 9, 10, 0, 0, "2013年7月9日10时"},
                                           TimeCase{2013, 12, 31, 0, 0, 7, "2013年12月31日0时0分7秒"},
                                           TimeCase{2024, 1, 1, 0, 30, 0, "2024年1月1日0时30分"}));

// dayNumberOf packs a date as yyyymmdd, so 2013-7-9 gives 2013 * 10000 + 7 * 100 + 9 = 20130709.
TEST_P(DeliveryTimeTextTest, ReadsBackAsTheTimeItWasWrittenFrom) {
    const auto& c = GetParam();
    const auto read = parseDeliveryTime(c.text);
    ASSERT_TRUE(read);
    EXPECT_EQ((std::array{read->tm_year + 1900, read->tm_mon + 1, read->tm_mday, read->tm_hour, read->tm_min,
                          read->tm_sec}),
              (std::array{c.year, c.month, c.day, c.hour, c.minute, c.second}));
    EXPECT_EQ(dayNumberOf(*read), c.year * 10000 + c.month * 100 + c.day);
}

class DeliveryTimeNotATimeTest : public ::testing::TestWithParam<const char*> {};

// Refused texts include a cut-off date or time, trailing text, an impossible day, month or hour,
// another date format, a skipped hour unit, a leading space and an oversized year.
TEST_P(DeliveryTimeNotATimeTest, IsRefused) {
    EXPECT_FALSE(parseDeliveryTime(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeliveryTimeNotATimeTest,
                         ::testing::Values("", "2013年7月", "2013年7月9", "2013年7月9日10", "2013年7月9日10时5分3秒后",
                                           "2013年2月30日", "2013年13月1日", "2013年7月9日24时", "2013-07-09",
                                           "2013年7月9日5分", " 2013年7月9日", "99999999年1月1日"));

// The name's trailing space survives, the limit is written in decimal and the flag uses its false
// text. Reading back, either true text sets needsCards, and "３件" gives a limit of 3.
TEST(MonitoredItemFields, RoundTripThroughTheirTexts) {
    const MonitoredItem item{"宝贝 ", "备注", 12, false};
    const auto fields = fieldsOf(item);
    EXPECT_EQ(fields, (std::vector<std::string>{"宝贝 ", "备注", "12", "假"}));
    const auto back = monitoredItemFromFields(fields);
    EXPECT_EQ(back.name, item.name);
    EXPECT_EQ(back.note, item.note);
    EXPECT_EQ(back.purchaseLimit, 12);
    EXPECT_FALSE(back.needsCards);
    EXPECT_TRUE(monitoredItemFromFields({"x", "", "", "是"}).needsCards);
    EXPECT_EQ(monitoredItemFromFields({"x", "", "３件", "真"}).purchaseLimit, 3);
}

// The fields come in record order with the quantity as decimal text, and converting back and forth
// reproduces them.
TEST(DeliveryRecordFields, RoundTripInFieldOrder) {
    const DeliveryRecord r{"宝贝", "1001", "buyer", 3, "no", "secret", "", "2013年7月9日"};
    const auto fields = fieldsOf(r);
    EXPECT_EQ(fields, (std::vector<std::string>{"宝贝", "1001", "buyer", "3", "no", "secret", "", "2013年7月9日"}));
    const auto back = deliveryRecordFromFields(fields);
    EXPECT_EQ(fieldsOf(back), fields);
}

}  // namespace
}  // namespace vartelo
