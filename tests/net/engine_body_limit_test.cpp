// An answer's body is read up to the engine's limit: a page that never ends
// fails the request with its reason instead of taking all memory.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net/http_engine.h"

namespace vartelo {
namespace {

class StreamingServer {
public:
    StreamingServer() {
        // A body of a fixed length, and one that streams until the peer leaves.
        m_server.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/html");
        });
        m_server.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [this](std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'y');
                m_streamed += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~StreamingServer() {
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::size_t streamed() const { return m_streamed.load(); }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    std::atomic<std::size_t> m_streamed{0};
};

TEST(EngineBodyLimit, DefaultsToThirtyTwoMegabytes) {
    EXPECT_EQ(HttpEngine().maxBodyBytes(), std::size_t{32} * 1024 * 1024);
}

TEST(EngineBodyLimit, AnEndlessAnswerFailsWithItsReason) {
    StreamingServer server;
    HttpEngine engine;
    engine.setMaxBodyBytes(1 << 20);
    HttpRequest request{server.url("/endless")};
    request.timeoutSeconds = 30;
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = engine.perform(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.bodyTooLarge);
    EXPECT_TRUE(result.body.empty());
    EXPECT_NE(result.error.find("1048576"), std::string::npos) << result.error;
    EXPECT_TRUE(engine.httpRequest(request).empty());
}

struct SizeCase {
    std::size_t bodyBytes;
    bool read;
};

class EngineBodyLimitEdge : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EngineBodyLimitEdge, ReadsUpToTheLimitExactly) {
    StreamingServer server;
    HttpEngine engine;
    engine.setMaxBodyBytes(100000);
    const HttpResult result = engine.perform({server.url("/sized?n=" + std::to_string(GetParam().bodyBytes))});
    EXPECT_EQ(result.completed, GetParam().read) << result.error;
    EXPECT_EQ(result.bodyTooLarge, !GetParam().read);
    EXPECT_EQ(result.body.size(), GetParam().read ? GetParam().bodyBytes : 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EngineBodyLimitEdge,
                         ::testing::Values(SizeCase{0, true}, SizeCase{99999, true}, SizeCase{100000, true},
                                           SizeCase{100001, false}, SizeCase{500000, false}));

}  // namespace
}  // namespace vartelo
