// What the engine puts on the wire: methods, header composition, addresses,
// proxy and credentials, checked on the raw bytes a loopback server received.

#include <gtest/gtest.h>

#include "net/http_engine.h"
#include "tests/net/loopback_server.h"
#include "tests/net/raw_request.h"

namespace vartelo {
namespace {

using test::bodyOf;
using test::headerValues;
using test::LoopbackServer;
using test::requestLine;

constexpr const char* kAccept =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, application/vnd.ms-excel, "
    "application/vnd.ms-powerpoint, application/msword, */*";

struct HeaderCase {
    const char* name;
    std::optional<std::string> method;
    std::optional<std::string> body;
    std::optional<std::string> extraHeaders;
    const char* verb;                 // request line starts with this verb
    std::vector<std::string> accept;  // expected Accept values
    int refererCount;                 // Referer lines, any letter case
    std::vector<std::string> contentType;
    std::vector<std::string> contentLength;
};

class HeaderComposition : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderComposition, SendsTheComposedHeaders) {
    const HeaderCase& c = GetParam();
    LoopbackServer server;
    HttpEngine engine;
    HttpRequest request{server.url("/echo?a=1")};
    request.method = c.method;
    request.body = c.body;
    request.extraHeaders = c.extraHeaders;
    HttpResult result = engine.perform(request);
    ASSERT_TRUE(result.completed) << result.error;
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string raw = server.requests().front();
    EXPECT_EQ(result.body, raw);

    EXPECT_EQ(requestLine(raw), std::string(c.verb) + " /echo?a=1 HTTP/1.1");
    EXPECT_EQ(headerValues(raw, "Accept"), c.accept);
    EXPECT_EQ(headerValues(raw, "Referer").size(), static_cast<std::size_t>(c.refererCount));
    EXPECT_EQ(headerValues(raw, "Accept-Language"), std::vector<std::string>{"zh-cn"});
    EXPECT_EQ(headerValues(raw, "User-Agent"),
              std::vector<std::string>{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"});
    EXPECT_EQ(headerValues(raw, "Content-Type"), c.contentType);
    EXPECT_EQ(headerValues(raw, "Content-Length"), c.contentLength);
    EXPECT_TRUE(headerValues(raw, "Expect").empty());
    EXPECT_TRUE(headerValues(raw, "Cookie").empty());
    EXPECT_EQ(bodyOf(raw), c.body.value_or(""));
}

const std::vector<std::string> kDefaultAccept{kAccept};
const std::vector<std::string> kForm{"application/x-www-form-urlencoded"};

INSTANTIATE_TEST_SUITE_P(
    Engine, HeaderComposition,
    ::testing::Values(
        HeaderCase{"OmittedMethodIsGet", {}, {}, {}, "GET", kDefaultAccept, 1, {}, {}},
        HeaderCase{"LowerCaseGetStaysLowerCase", "get", {}, {}, "get", kDefaultAccept, 1, {}, {}},
        HeaderCase{"OwnAcceptKept", "GET", {}, "Accept: text/html\r\n", "GET", {"text/html"}, 1, {}, {}},
        HeaderCase{"RefererInAnyCaseNotRepeated",
                   "GET",
                   {},
                   "REFERER: http://elsewhere/\r\n",
                   "GET",
                   kDefaultAccept,
                   1,
                   {},
                   {}},
        HeaderCase{"PostWithBody", "POST", "a=1&b=2", {}, "POST", kDefaultAccept, 1, kForm, {"7"}},
        HeaderCase{
            "LowerCasePostSendsLowerCaseVerbAndBody", "post", "a=1", {}, "post", kDefaultAccept, 1, kForm, {"3"}},
        HeaderCase{"PostWithEmptyBodyHasNoContentHeaders", "POST", "", {}, "POST", kDefaultAccept, 1, {}, {}},
        HeaderCase{"OwnContentTypeKept",
                   "POST",
                   "x",
                   "Content-Type: text/plain\r\n",
                   "POST",
                   kDefaultAccept,
                   1,
                   {"text/plain"},
                   {"1"}},
        // The body's length always goes out, and only once: a stale length of
        // the caller's would make the request ambiguous.
        HeaderCase{"ContentLengthAlwaysTheBodys",
                   "POST",
                   "abcd",
                   "Content-Length: 999\r\n",
                   "POST",
                   kDefaultAccept,
                   1,
                   kForm,
                   {"4"}},
        HeaderCase{"NoLengthForAnEmptyBodyEvenFromTheCaller",
                   "POST",
                   "",
                   "Content-Length: 12\r\n",
                   "POST",
                   kDefaultAccept,
                   1,
                   {},
                   {}},
        HeaderCase{"LastCallerLineWithoutLineEnd", "GET", {}, "X-Shop: 1", "GET", kDefaultAccept, 1, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Engine, RefererIsTheRequestsOwnAddress) {
    LoopbackServer server;
    HttpEngine engine;
    std::string url = server.url("/user/order_list_new.htm");
    engine.httpRequest({url});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(headerValues(server.requests()[0], "Referer"), std::vector<std::string>{url});
    EXPECT_EQ(headerValues(server.requests()[0], "Host"),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
}

TEST(Engine, CallerLinesGoFirstAndWhole) {
    LoopbackServer server;
    HttpEngine engine;
    HttpRequest request{server.url("/")};
    request.extraHeaders = "X-Shop: 1\r\nX-Seller: abc";
    engine.httpRequest(request);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string raw = server.requests()[0];
    EXPECT_EQ(headerValues(raw, "X-Shop"), std::vector<std::string>{"1"});
    EXPECT_EQ(headerValues(raw, "X-Seller"), std::vector<std::string>{"abc"});
    EXPECT_LT(raw.find("X-Seller: abc\r\n"), raw.find("Accept: "));
}

TEST(Engine, UnsupportedMethodSendsNothing) {
    LoopbackServer server;
    HttpEngine engine;
    for (const char* method : {"PUT", "DELETE", "HEAD", "POSTX"}) {
        HttpRequest request{server.url("/")};
        request.method = method;
        std::string headers = "untouched";
        request.responseHeaders = &headers;
        HttpResult result = engine.perform(request);
        EXPECT_TRUE(result.body.empty()) << method;
        EXPECT_FALSE(result.completed) << method;
        EXPECT_EQ(headers, "untouched") << method;
    }
    EXPECT_EQ(server.acceptedConnections(), 0);
}

TEST(Engine, AddressWithoutSlashRequestsRoot) {
    LoopbackServer server;
    HttpEngine engine;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_FALSE(engine.httpRequest({url}).empty());
    EXPECT_EQ(requestLine(server.requests().at(0)), "GET / HTTP/1.1");
}

TEST(Engine, ErrorStatusBodyIsReturned) {
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({test::rawResponse("404 Not Found", {"Content-Type: text/html"}, "<h1>no such page</h1>")});
    HttpEngine engine;
    HttpResult result = engine.perform({server.url("/missing")});
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.body, "<h1>no such page</h1>");
}

TEST(Engine, RefusedConnectionGivesEmptyBody) {
    int port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    HttpEngine engine;
    HttpResult result = engine.perform({"http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.error.empty());
}

TEST(Engine, ProxyReceivesTheRequest) {
    LoopbackServer proxy;
    HttpEngine engine;
    HttpRequest request{"http://shop.invalid/list.htm?x=1"};
    request.proxy = " 127.0.0.1:" + std::to_string(proxy.port());
    HttpResult result = engine.perform(request);
    ASSERT_TRUE(result.completed) << result.error;
    ASSERT_EQ(proxy.requests().size(), 1u);
    std::string line = requestLine(proxy.requests()[0]);
    EXPECT_TRUE(line.starts_with("GET http://shop.invalid")) << line;
    EXPECT_TRUE(line.ends_with("/list.htm?x=1 HTTP/1.1")) << line;
}

TEST(Engine, CredentialsGoOutWhenTheServerAsks) {
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({test::rawResponse("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"shop\""}, ""),
                   test::rawResponse("200 OK", {}, "welcome")});
    HttpEngine engine;
    HttpRequest request{server.url("/")};
    request.userName = "seller";
    request.password = "secret";
    EXPECT_EQ(engine.httpRequest(request), "welcome");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(headerValues(requests[0], "Authorization").empty());
    // base64("seller:secret")
    EXPECT_EQ(headerValues(requests[1], "Authorization"), std::vector<std::string>{"Basic c2VsbGVyOnNlY3JldA=="});
}

TEST(Engine, BlankUserNameSendsNoCredentials) {
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({test::rawResponse("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"shop\""}, "denied")});
    HttpEngine engine;
    HttpRequest request{server.url("/")};
    request.userName = "   ";
    request.password = "  ";
    HttpResult result = engine.perform(request);
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(result.body, "denied");
    EXPECT_EQ(server.requests().size(), 1u);
}

// A logged-out shipment is sent on to the login page: the GET that follows the
// redirect carries no body, so it must carry no length either, or the server
// waits for bytes that never come and the request ends only at its time-out.
TEST(Engine, APostRedirectedToAGetCarriesNoLengthIntoIt) {
    LoopbackServer server(LoopbackServer::Mode::Scripted);
    server.script({test::rawResponse("302 Found", {"Location: /login"}, ""),
                   test::rawResponse("200 OK", {"Content-Type: text/html"}, "login page")});
    HttpEngine engine;
    HttpRequest request{server.url("/user/consign_dummy.htm")};
    request.method = "POST";
    request.body = "a=1";
    request.timeoutSeconds = 5;  // the fault shows as this time-out
    const HttpResult result = engine.perform(request);
    EXPECT_TRUE(result.completed);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.body, "login page");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(headerValues(server.requests()[0], "Content-Length"), std::vector<std::string>{"3"});
    EXPECT_EQ(server.requests()[1].rfind("GET /login ", 0), 0u) << server.requests()[1];
    EXPECT_TRUE(headerValues(server.requests()[1], "Content-Length").empty()) << server.requests()[1];
}

}  // namespace
}  // namespace vartelo

