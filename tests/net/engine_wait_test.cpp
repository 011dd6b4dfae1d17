// The wait: a server that never answers, the time-out and its default, the
// message-pumping wait, and what becomes of the abandoned worker.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "net/http_engine.h"
#include "net/system_cookie_store.h"
#include "tests/net/loopback_server.h"

namespace vartelo {
namespace {

using test::eventually;
using test::LoopbackServer;

TEST(EngineWait, OmittedOrZeroTimeoutMeansNinetySeconds) {
    EXPECT_EQ(HttpEngine::effectiveTimeoutSeconds(std::nullopt), 90);
    EXPECT_EQ(HttpEngine::effectiveTimeoutSeconds(0), 90);
    EXPECT_EQ(HttpEngine::effectiveTimeoutSeconds(7), 7);
    // A negative limit would never run out.
    EXPECT_EQ(HttpEngine::effectiveTimeoutSeconds(-5), 90);
}

TEST(EngineWait, SilentServerTimesOutAndTheWorkerLetsGo) {
    LoopbackServer silent(LoopbackServer::Mode::Silent);
    HttpEngine engine;
    HttpRequest request{silent.url("/user/order_list_new.htm")};
    request.timeoutSeconds = 1;
    std::string headers = "before";
    std::string cookies = "before";
    request.responseHeaders = &headers;
    request.receivedCookies = &cookies;

    HttpResult result = engine.perform(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.completed);
    EXPECT_TRUE(result.body.empty());
    EXPECT_EQ(headers, "before");
    EXPECT_EQ(cookies, "before");
    // The abandoned transfer is aborted: its connection gets closed.
    EXPECT_TRUE(eventually([&] { return silent.closedByPeer() == 1; }));
    EXPECT_EQ(silent.acceptedConnections(), 1);
}

TEST(EngineWait, LateAnswerIsDiscarded) {
    LoopbackServer server(LoopbackServer::Mode::Silent);
    SystemCookieStore store;
    HttpEngine engine(&store);
    HttpRequest request{server.url("/")};
    request.timeoutSeconds = 1;
    request.storeCookies = true;
    std::string headers = "before";
    request.responseHeaders = &headers;
    ASSERT_TRUE(engine.perform(request).timedOut);
    server.answerHeld(test::rawResponse("200 OK", {"Set-Cookie: late=1; Path=/"}, "late page"));
    EXPECT_TRUE(eventually([&] { return server.closedByPeer() == 1; }));
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(headers, "before");
}

TEST(EngineWait, EngineEndsWithARequestStillAbandoned) {
    LoopbackServer silent(LoopbackServer::Mode::Silent);
    {
        HttpEngine engine;
        HttpRequest request{silent.url("/")};
        request.timeoutSeconds = 1;
        EXPECT_TRUE(engine.perform(request).timedOut);
        // Leaving the scope joins the worker, which must come out of its transfer.
    }
    EXPECT_TRUE(eventually([&] { return silent.closedByPeer() == 1; }));
}

TEST(EngineWait, LaterRequestsWorkAfterATimeOut) {
    LoopbackServer silent(LoopbackServer::Mode::Silent);
    LoopbackServer echo;
    HttpEngine engine;
    HttpRequest stuck{silent.url("/")};
    stuck.timeoutSeconds = 1;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine.perform(stuck).timedOut);
    EXPECT_FALSE(engine.httpRequest({echo.url("/after")}).empty());
}

TEST(EngineWait, PumpingWaitRunsThePumpAndKeepsTheLimit) {
    LoopbackServer silent(LoopbackServer::Mode::Silent);
    HttpEngine engine;
    std::atomic<int> pumped{0};
    engine.setMessagePump([&] { ++pumped; });
    HttpRequest request{silent.url("/")};
    request.timeoutSeconds = 1;
    request.pumpMessages = true;
    HttpResult result = engine.perform(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_GT(pumped.load(), 1);
}

TEST(EngineWait, PumpMayStartAnotherRequest) {
    LoopbackServer echo;
    HttpEngine engine;
    std::string inner;
    bool started = false;
    engine.setMessagePump([&] {
        if (started) return;
        started = true;
        inner = engine.httpRequest({echo.url("/inner")});
    });
    HttpRequest outer{echo.url("/outer")};
    outer.pumpMessages = true;
    EXPECT_FALSE(engine.httpRequest(outer).empty());
    EXPECT_NE(inner.find("GET /inner"), std::string::npos);
}

TEST(EngineWait, RequestsFromManyThreadsDoNotMix) {
    LoopbackServer echo;
    HttpEngine engine;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                std::string body = engine.httpRequest({echo.url(path)});
                if (body.starts_with("GET " + path + " HTTP/1.1")) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 30);
}

}  // namespace
}  // namespace vartelo
