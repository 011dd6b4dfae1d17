// The rating form's fields, values and token, built from a real settings file
// and cookie store in a temp directory.

#include "rating/rating_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/system_cookie_store.h"
#include "store/settings_file.h"

using namespace vartelo;

namespace {

class RatingFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir =
            std::filesystem::temp_directory_path() / ("rating-form-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        settings = std::make_unique<SettingsFile>(SettingsFile::defaultPath(dir));
        hosts = readMarketHosts(*settings);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::unique_ptr<SettingsFile> settings;
    SystemCookieStore cookies;
    MarketHosts hosts;
};

const RatedOrder kOrder{"246813579024681", "小明ming", "点卡 100元"};

TEST_F(RatingFormTest, FieldsInTheFormsOrderWithTheOrdersOwnValues) {
    writeSetting(*settings, keys::ratingItemId, "39512345678");
    writeSetting(*settings, keys::ratingPictureUrl, "i1/T1abc_.jpg");
    writeSetting(*settings, keys::ratingPrompt, "宝贝收到了吗？");
    writeSetting(*settings, keys::ratingLeafCategory, "50018");
    writeSetting(*settings, keys::ratingRootCategory, "40");
    writeSetting(*settings, keys::ratingRaterUid, "11112222");
    writeSetting(*settings, keys::ratingRatedUid, "33334444");
    cookies.add(Cookie{"_tb_token_", "e5f3a1b2c3", ".taobao.com", "/"});

    const RatingForm form = ratingFormFor(kOrder, "卖家店", "很好", *settings, &cookies, hosts);
    const std::string id = "246813579024681";
    const std::vector<RatingField> expected{
        {"_tb_token_", "e5f3a1b2c3"},
        {"good-all", "on"},
        {"bizOrderIds", id},
        {"auctionId" + id, "39512345678"},
        {"auctionPictUrl" + id, "i1%2FT1abc_.jpg"},
        {"auctionSku" + id, ""},
        {"prompt" + id, "%B1%A6%B1%B4%CA%D5%B5%BD%C1%CB%C2%F0%A3%BF"},
        {"leafCatId" + id, "50018"},
        {"rootCatId" + id, "40"},
        {"auctionTitle" + id, "%B5%E3%BF%A8%20100%D4%AA"},
        {"hiddenGoodNormalBad" + id, "false"},
        {"isTaoModouOrder" + id, "false"},
        {"rates" + id, "1"},
        {"rateContents" + id, "%BA%DC%BA%C3"},
        {"parentTradeId", id},
        {"raterType", "1"},
        {"raterUid", "11112222"},
        {"ratedUid", "33334444"},
        {"bizType", "200"},
        {"needRateNum", "1"},
        {"buyerNick", "%D0%A1%C3%F7ming"},
        {"sellerNick", "%C2%F4%BC%D2%B5%EA"},
        {"event_submit_do_create_rate", "anything"},
        {"action", "rate_action"},
    };
    EXPECT_EQ(form.fields(), expected);

    std::string joined;
    for (const RatingField& f : expected) joined += (joined.empty() ? "" : "&") + f.name + "=" + f.value;
    EXPECT_EQ(form.body(), joined);
    EXPECT_EQ(ratingFormBody(kOrder, "卖家店", "很好", *settings, &cookies, hosts), joined);
}

TEST_F(RatingFormTest, ValuesTheSellerHasNotSetGoEmpty) {
    const RatingForm form = ratingFormFor(kOrder, "卖家店", "很好", *settings, nullptr, hosts);
    const std::vector<RatingField> fields = form.fields();
    // Item id, picture path, question, the two categories, the two user ids.
    for (std::size_t index : {3u, 4u, 6u, 7u, 8u, 16u, 17u}) {
        EXPECT_EQ(fields[index].value, "") << fields[index].name;
    }
    EXPECT_EQ(fields[9].value, "%B5%E3%BF%A8%20100%D4%AA");
    EXPECT_EQ(fields[20].value, "%D0%A1%C3%F7ming");
}

TEST_F(RatingFormTest, TokenIsTheOneTheRatingHostIsSent) {
    struct Case {
        const char* what;
        std::vector<Cookie> cookies;
        const char* setting;
        std::string expected;
    };
    hosts.rating = "rate.taobao.com";
    hosts.logistics = "wuliu.taobao.com";
    const std::vector<Case> cases{
        {"session cookie on the domain", {{"_tb_token_", "dom123", ".taobao.com", "/"}}, "", "dom123"},
        {"cookie of the rating host itself", {{"_tb_token_", "rate12", "rate.taobao.com", "/"}}, "cfg", "rate12"},
        {"cookie of the logistics host only", {{"_tb_token_", "wu1234", "wuliu.taobao.com", "/"}}, "cfg", "cfg"},
        {"no cookie, configured token", {}, "Ab12Cd34Ef", "Ab12Cd34Ef"},
        {"no cookie, nothing configured", {}, "", keys::formToken.defaultValue},
    };
    for (const Case& c : cases) {
        SystemCookieStore store;
        for (const Cookie& cookie : c.cookies) ASSERT_TRUE(store.add(cookie));
        writeSetting(*settings, keys::formToken, c.setting);
        EXPECT_EQ(ratingFormFor(kOrder, "s", "t", *settings, &store, hosts).token, c.expected) << c.what;
    }
}

TEST_F(RatingFormTest, NoValueCanAddOrSplitAField) {
    const RatedOrder hostile{"1&action=x", "a&b=c", "t=1&u"};
    writeSetting(*settings, keys::ratingItemId, "9&raterUid=1");
    const RatingForm form = ratingFormFor(hostile, "s&x", "很好&rates=5", *settings, nullptr, hosts);
    const std::string body = form.body();

    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = body.find('&', start)) != std::string::npos; start = at + 1) {
        parts.push_back(body.substr(start, at - start));
    }
    parts.push_back(body.substr(start));
    ASSERT_EQ(parts.size(), 24u);
    for (const std::string& part : parts) EXPECT_EQ(std::count(part.begin(), part.end(), '='), 1) << part;
    EXPECT_EQ(parts[2], "bizOrderIds=1%26action%3Dx");
    EXPECT_EQ(parts[3], "auctionId1%26action%3Dx=9%26raterUid%3D1");
}

TEST_F(RatingFormTest, RatingTextLineBreaksGoAsATextAreaPostsThem) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {Case{"a\nb", "a%0D%0Ab"}, Case{"a\r\nb", "a%0D%0Ab"}, Case{"a\rb\n", "a%0D%0Ab%0D%0A"},
                          Case{"很好的买家，欢迎再次购买！",
                               "%BA%DC%BA%C3%B5%C4%C2%F2%BC%D2%A3%AC%BB%B6%D3%AD%D4%D9%B4%CE%B9%BA%C2%F2%A3%A1"}}) {
        const RatingForm form = ratingFormFor(kOrder, "s", c.text, *settings, nullptr, hosts);
        EXPECT_EQ(form.fields()[13].value, c.expected) << c.text;
    }
}

}  // namespace
