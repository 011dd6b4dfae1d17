// SystemCookieStore's interface for the login browser, and how a received
// Set-Cookie becomes a stored cookie.

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "net/cookie_rules.h"
#include "net/system_cookie_store.h"

namespace vartelo {
namespace {

constexpr std::int64_t kNow = 1700000000;

TEST(CookieStore, AddReplacesTheSameNameDomainAndPath) {
    SystemCookieStore store;
    EXPECT_TRUE(store.add({"cookie2", "one", "Login.Example.com", "/"}));
    EXPECT_TRUE(store.add({"cookie2", "two", "login.example.com", "/"}));
    EXPECT_TRUE(store.add({"cookie2", "other-path", "login.example.com", "/user"}));
    std::vector<Cookie> all = store.list();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (Cookie{"cookie2", "two", "login.example.com", "/"}));
    EXPECT_EQ(all[1].value, "other-path");
}

TEST(CookieStore, RemoveAndExpiry) {
    SystemCookieStore store;
    store.add({"a", "1", ".example.com", "/"});
    store.add({"b", "2", ".example.com", "/"});
    EXPECT_TRUE(store.remove("a", ".example.com", "/"));
    EXPECT_FALSE(store.remove("a", ".example.com", "/"));
    // An expiry in the past deletes, as it does in a browser.
    store.add({"b", "", ".example.com", "/", false, false, 1});
    EXPECT_TRUE(store.list().empty());
}

TEST(CookieStore, RefusesCookiesNoRequestCouldCarry) {
    SystemCookieStore store;
    EXPECT_FALSE(store.add({"", "1", "example.com", "/"}));
    EXPECT_FALSE(store.add({"a", "1", "", "/"}));
    EXPECT_FALSE(store.add({"a", "line\r\nInjected: 1", "example.com", "/"}));
    EXPECT_FALSE(store.add({"a\tb", "1", "example.com", "/"}));
    EXPECT_TRUE(store.list().empty());
}

TEST(CookieStore, ValueForPicksTheMostSpecificMatch) {
    SystemCookieStore store;
    store.add({"_tb_token_", "domain-wide", ".taobao.com", "/"});
    store.add({"_tb_token_", "login-only", "login.taobao.com", "/"});
    EXPECT_EQ(store.valueFor("wuliu.taobao.com", "_tb_token_"), "domain-wide");
    EXPECT_EQ(store.valueFor("LOGIN.taobao.com", "_tb_token_"), "login-only");
    EXPECT_EQ(store.valueFor("taobao.com", "_tb_token_"), "domain-wide");
    EXPECT_EQ(store.valueFor("nottaobao.com", "_tb_token_"), std::nullopt);
    EXPECT_EQ(store.valueFor("wuliu.taobao.com", "cookie2"), std::nullopt);
}

TEST(CookieStore, ListenerHearsOnlyTheEnginesWrites) {
    SystemCookieStore store;
    std::vector<Cookie> heard;
    const Subscription hearing = store.subscribe([&](const Cookie& c) { heard.push_back(c); });
    store.add({"fromBrowser", "1", "example.com", "/"});
    EXPECT_TRUE(store.storeReceived("example.com", "fromEngine", "2; Path=/; HttpOnly"));
    EXPECT_FALSE(store.storeReceived("example.com", "planted", "3; Domain=other.com"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], (Cookie{"fromEngine", "2", "example.com", "/", false, true}));
    EXPECT_EQ(store.list().size(), 2u);
}

TEST(CookieStore, NetscapeLinesCarryEveryAttribute) {
    SystemCookieStore store;
    store.add({"sid", "v", "shop.example.com", "/u", true, true, 2000000000});
    store.add({"pref", "x y", ".example.com", "/"});
    EXPECT_EQ(store.netscapeLines(),
              (std::vector<std::string>{"#HttpOnly_shop.example.com\tFALSE\t/u\tTRUE\t2000000000\tsid\tv",
                                        ".example.com\tTRUE\t/\tFALSE\t0\tpref\tx y"}));
}

TEST(CookieStore, SafeFromManyThreads) {
    SystemCookieStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 200; ++i) {
                store.add({"c" + std::to_string(i % 10), std::to_string(t), "example.com", "/"});
                store.netscapeLines();
                store.valueFor("example.com", "c1");
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(store.list().size(), 10u);
}

struct SetCookieCase {
    const char* name;
    const char* host;
    const char* data;
    std::optional<Cookie> expected;
};

class SetCookieAttributes : public ::testing::TestWithParam<SetCookieCase> {};

TEST_P(SetCookieAttributes, BecomeTheStoredCookie) {
    const SetCookieCase& c = GetParam();
    EXPECT_EQ(cookieFromSetCookie(c.host, "n", c.data, kNow), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cookies, SetCookieAttributes,
    ::testing::Values(
        SetCookieCase{"HostOnlyByDefault", "shop.example.com", "v", Cookie{"n", "v", "shop.example.com", "/"}},
        SetCookieCase{"AllAttributes", "shop.example.com",
                      " v ; Domain=.Example.com; Path=/user; Secure; HttpOnly; Expires=Wed, 09 Jun 2021 10:18:14 GMT",
                      Cookie{"n", "v", ".example.com", "/user", true, true, 1623233894}},
        SetCookieCase{"MaxAgeOutranksExpires", "a.example.com", "v; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT",
                      Cookie{"n", "v", "a.example.com", "/", false, false, kNow + 60}},
        SetCookieCase{"MaxAgeZeroDeletes", "a.example.com", "v; Max-Age=0",
                      Cookie{"n", "v", "a.example.com", "/", false, false, 1}},
        SetCookieCase{"RelativePathIgnored", "a.example.com", "v; Path=user", Cookie{"n", "v", "a.example.com", "/"}},
        SetCookieCase{"DomainOfAnotherSiteRefused", "a.example.com", "v; Domain=evil.com", std::nullopt},
        SetCookieCase{"BareTopLevelDomainRefused", "a.example.com", "v; Domain=com", std::nullopt},
        SetCookieCase{"DomainOnAnAddressRefused", "10.0.0.1", "v; Domain=0.0.1", std::nullopt},
        SetCookieCase{"DomainEqualToTheAddressKept", "127.0.0.1", "v; Domain=127.0.0.1",
                      Cookie{"n", "v", ".127.0.0.1", "/"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CookieRules, CookieTextAndStoredPairsFromOneBlock) {
    const std::string block =
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=; path=/\r\nSet-Cookie: c=3\r\n"
        "X-Set-Cookie-Note: none\r\n\r\n";
    EXPECT_EQ(receivedCookieText(block), "a=1");
    std::vector<ReceivedCookie> stored = cookiesToStore(block);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].name, "a");
    EXPECT_EQ(stored[0].data, "1; path=/");
    EXPECT_EQ(stored[1].name, "b");
    EXPECT_EQ(stored[1].data, "; path=/");
    EXPECT_EQ(stored[2].name, "c");
    EXPECT_EQ(stored[2].data, "3");
}

TEST(CookieRules, LowerCaseKeyIsNotACookieLine) {
    EXPECT_EQ(receivedCookieText("HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\n\r\n"), "");
    EXPECT_TRUE(cookiesToStore("HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\n\r\n").empty());
}

}  // namespace
}  // namespace vartelo
