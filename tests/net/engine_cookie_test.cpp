// Cookies through the engine: the answer's Set-Cookie lines, the store's
// cookies on requests, and cookie text that replaces them.

#include <gtest/gtest.h>

#include <ctime>

#include "net/http_engine.h"
#include "net/system_cookie_store.h"
#include "tests/net/loopback_server.h"
#include "tests/net/raw_request.h"

namespace vartelo {
namespace {

using test::headerValues;
using test::LoopbackServer;
using test::rawResponse;

struct ReceivedCase {
    const char* name;
    std::vector<std::string> setCookieLines;
    std::string cookieText;
};

class ReceivedCookies : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(ReceivedCookies, FollowTheCookieRules) {
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({rawResponse("200 OK", GetParam().setCookieLines, "page")});
    HttpEngine engine;
    std::string cookies = "stale";
    std::string headers;
    HttpRequest request{server.url("/")};
    request.receivedCookies = &cookies;
    request.responseHeaders = &headers;
    EXPECT_EQ(engine.httpRequest(request), "page");
    EXPECT_EQ(cookies, GetParam().cookieText);
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
    for (const std::string& line : GetParam().setCookieLines) {
        EXPECT_NE(headers.find(line + "\r\n"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ReceivedCookies,
    ::testing::Values(ReceivedCase{"NoSetCookie", {"X-Other: 1"}, ""},
                      ReceivedCase{"OnlyTheFirstOfThreeYieldsAPair",
                                   {"Set-Cookie: a=1; path=/", "Set-Cookie: b=; path=/", "Set-Cookie: c=3"},
                                   "a=1"},
                      ReceivedCase{"PairsInLineOrderNameTwiceListedTwice",
                                   {"Set-Cookie: cookie2=abc; Path=/; HttpOnly", "Set-Cookie: _tb_token_=Tk9; Path=/",
                                    "Set-Cookie: cookie2=def; Path=/"},
                                   "cookie2=abc; _tb_token_=Tk9; cookie2=def"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EngineCookies, HeaderBlockBeyond2048BytesIsReadWhole) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back("X-Padding-" + std::to_string(i) + ": " + std::string(80, 'p'));
    lines.push_back("Set-Cookie: late=1; Path=/");
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({rawResponse("200 OK", lines, "page")});
    SystemCookieStore store;
    HttpEngine engine(&store);
    std::string cookies;
    HttpRequest request{server.url("/")};
    request.receivedCookies = &cookies;
    request.storeCookies = true;
    engine.httpRequest(request);
    EXPECT_EQ(cookies, "late=1");
    EXPECT_EQ(store.valueFor("127.0.0.1", "late"), "1");
}

TEST(EngineCookies, StoreCookiesWritesEveryLineForTheHostAndTellsTheListener) {
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({rawResponse("200 OK",
                               {"Set-Cookie: a=1; path=/", "Set-Cookie: b=; path=/", "Set-Cookie: c=3",
                                "Set-Cookie: foreign=1; Domain=example.com; Path=/"},
                               "")});
    SystemCookieStore store;
    std::vector<Cookie> heard;
    const Subscription hearing = store.subscribe([&](const Cookie& c) { heard.push_back(c); });
    HttpEngine engine(&store);
    HttpRequest request{server.url("/set")};
    request.storeCookies = true;
    engine.httpRequest(request);

    std::vector<Cookie> stored = store.list();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0], (Cookie{"a", "1", "127.0.0.1", "/"}));
    EXPECT_EQ(stored[1], (Cookie{"b", "", "127.0.0.1", "/"}));
    EXPECT_EQ(stored[2], (Cookie{"c", "3", "127.0.0.1", "/"}));
    // A cookie for another site is refused, not planted.
    EXPECT_EQ(heard, stored);
}

// What the marketplace sets on the engine's own answers is kept, as a browser
// keeps it, without the caller asking: a path-less cookie gets the request's
// directory, and the listener (the login browser) hears of it.
TEST(EngineCookies, AnAnswersCookiesAreStoredWithoutBeingAsked) {
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({rawResponse("200 OK", {"Set-Cookie: a=1; path=/", "Set-Cookie: here=2"}, "")});
    SystemCookieStore store;
    std::vector<Cookie> heard;
    const Subscription hearing = store.subscribe([&](const Cookie& c) { heard.push_back(c); });
    HttpEngine engine(&store);
    engine.httpRequest({server.url("/user/order_list_new.htm?page=1")});
    const std::vector<Cookie> expected{{"a", "1", "127.0.0.1", "/"}, {"here", "2", "127.0.0.1", "/user"}};
    EXPECT_EQ(store.list(), expected);
    EXPECT_EQ(heard, expected);
}

// Cookies of the final answer of a redirect belong to the host that set them,
// never to the host first asked.
TEST(EngineCookies, CookiesAfterARedirectGoToTheHostThatSetThem) {
    LoopbackServer proxy(LoopbackServer::Mode::Scripted);
    proxy.script({rawResponse("302 Found", {"Location: http://other.example.invalid/next/page"}, ""),
                  rawResponse("200 OK", {"Set-Cookie: cookie2=planted"}, "")});
    SystemCookieStore store;
    HttpEngine engine(&store);
    HttpRequest request{"http://shop.example.invalid/user/list"};
    request.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    engine.httpRequest(request);
    EXPECT_EQ(store.list(), (std::vector<Cookie>{{"cookie2", "planted", "other.example.invalid", "/next"}}));
    EXPECT_FALSE(store.valueFor("shop.example.invalid", "cookie2"));
}

TEST(EngineCookies, StoreCookiesMatchingTheAddressAreSent) {
    // Through a proxy, so that the request names a host of its own; the
    // loopback address counts as a secure origin and would carry every cookie.
    LoopbackServer proxy;
    SystemCookieStore store;
    store.add({"cookie2", "s3ss10n", "shop.example.invalid", "/"});
    store.add({"_tb_token_", "Tok", "shop.example.invalid", "/user"});
    store.add({"elsewhere", "1", "shop.example.invalid", "/other"});
    store.add({"tls", "1", "shop.example.invalid", "/", /*secure=*/true});
    store.add({"parent", "1", ".example.invalid", "/"});
    store.add({"sibling", "1", "other.example.invalid", "/"});
    store.add({"gone", "1", "shop.example.invalid", "/", false, false, /*expires=*/1});
    HttpEngine engine(&store);
    HttpRequest request{"http://shop.example.invalid/user/order_list_new.htm"};
    request.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    engine.httpRequest(request);
    ASSERT_EQ(proxy.requests().size(), 1u);
    std::vector<std::string> sent = headerValues(proxy.requests()[0], "Cookie");
    ASSERT_EQ(sent.size(), 1u);
    // The longer path goes first, as browsers order them.
    EXPECT_EQ(sent[0], "_tb_token_=Tok; cookie2=s3ss10n; parent=1");
}

TEST(EngineCookies, CookieTextReplacesTheStoresCookies) {
    LoopbackServer server;
    SystemCookieStore store;
    store.add({"cookie2", "fromStore", "127.0.0.1", "/"});
    HttpEngine engine(&store);
    HttpRequest request{server.url("/")};
    request.cookies = "cookie2=mine; x=1";
    engine.httpRequest(request);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(headerValues(server.requests()[0], "Cookie"), std::vector<std::string>{"cookie2=mine; x=1"});
}

TEST(EngineCookies, BlankCookieTextStillCarriesTheStore) {
    LoopbackServer server;
    SystemCookieStore store;
    store.add({"cookie2", "fromStore", "127.0.0.1", "/"});
    HttpEngine engine(&store);
    HttpRequest request{server.url("/")};
    request.cookies = "   ";
    engine.httpRequest(request);
    EXPECT_EQ(headerValues(server.requests().at(0), "Cookie"), std::vector<std::string>{"cookie2=fromStore"});
}

TEST(EngineCookies, CookieTextWithStoreCookiesSendsBoth) {
    LoopbackServer server;
    SystemCookieStore store;
    store.add({"cookie2", "fromStore", "127.0.0.1", "/"});
    HttpEngine engine(&store);
    HttpRequest request{server.url("/")};
    request.cookies = "x=1";
    request.storeCookies = true;
    engine.httpRequest(request);
    EXPECT_EQ(headerValues(server.requests().at(0), "Cookie"), std::vector<std::string>{"cookie2=fromStore; x=1"});
}

}  // namespace
}  // namespace vartelo
