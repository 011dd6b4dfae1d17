// A slow seller client: the workbench switches to the requested chat some time
// after the hand-over process has ended, or never. Two buyers' codes are sent
// one after the other with the bridge's own bound and settling wait; each text
// must reach its own buyer or nobody, never the other buyer.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>

#include "imsim_process.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_service_client.h"

namespace vartelo {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct SlowCase {
    const char* layout;
    const char* openDelay;  // milliseconds, or "never"
    int reachOwn;           // of the two texts; the rest reach nobody
};

struct Outcome {
    int sent = 0, own = 0, nobody = 0, other = 0;
    std::vector<bool> results;
    std::vector<long long> sendMs;
    std::vector<json> lines;
};

// The hand-over as the registered handler would make it, but to this case's own
// client: the cases run side by side, each with its own socket.
std::string handOverScript(const std::filesystem::path& dir, const std::filesystem::path& socket) {
    const auto path = dir / "aliim-handler";
    std::ofstream script(path);
    script << "#!/bin/sh\nexec '" << testing::imSimPath() << "' --socket '" << socket.string() << "' \"$@\"\n";
    script.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

class SlowClientRun {
public:
    explicit SlowClientRun(const SlowCase& c)
        : m_case(c),
          m_dir(testing::freshDirectory(std::string("slow-") + c.layout + "-" + c.openDelay)),
          m_imsim(m_dir, c.layout, std::string(c.openDelay)),
          m_windows(m_imsim.socket()),
          m_bridge([path = handOverScript(m_dir, m_imsim.socket())] { return path; }, m_windows) {}

    bool running() const { return m_imsim.running(); }

    // Two orders, 甲's and then 乙's, as the delivery cycle hands them over.
    Outcome run() {
        Outcome outcome;
        const std::vector<std::string> buyers{"甲", "乙"};
        for (const std::string& buyer : buyers) {
            const auto start = Clock::now();
            outcome.results.push_back(
                m_bridge.sendToBuyer("卖家", buyer, "卡号：" + buyer + "-1 卡密：" + buyer + "-2"));
            outcome.sendMs.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            ++outcome.sent;
        }
        outcome.lines = m_imsim.sent();
        for (const std::string& buyer : buyers) {
            const std::string text = "卡号：" + buyer + "-1 卡密：" + buyer + "-2";
            int own = 0, other = 0;
            for (const json& line : outcome.lines) {
                if (line.value("text", "") != text) continue;
                if (line.value("buyer", "") == buyer && line.value("window", "") != "decoy")
                    ++own;
                else
                    ++other;
            }
            outcome.own += own > 0 ? 1 : 0;
            outcome.other += other > 0 ? 1 : 0;
            outcome.nobody += own == 0 && other == 0 ? 1 : 0;
        }
        return outcome;
    }

private:
    SlowCase m_case;
    std::filesystem::path m_dir;
    testing::ImSimProcess m_imsim;
    WindowServiceClient m_windows;
    MessengerBridge m_bridge;
};

TEST(ImSimSlowClient, EveryTextReachesItsOwnBuyerOrNobody) {
    const SlowCase cases[] = {
        {"workbench", "0", 2},     {"workbench", "800", 2}, {"workbench", "1500", 2}, {"workbench", "3000", 2},
        {"workbench", "never", 1}, {"window", "0", 2},      {"window", "800", 2},     {"window", "1500", 2},
        {"window", "3000", 2},     {"window", "never", 1},
    };
    // Each case takes up to the bridge's whole bound; side by side they take
    // about as long as the slowest one. The clients start here, one by one:
    // each sets the environment for its own hand-over.
    std::vector<std::unique_ptr<SlowClientRun>> runs;
    for (const SlowCase& c : cases) {
        runs.push_back(std::make_unique<SlowClientRun>(c));
        ASSERT_TRUE(runs.back()->running()) << c.layout << " " << c.openDelay;
    }
    std::vector<std::future<Outcome>> outcomes;
    for (auto& run : runs) outcomes.push_back(std::async(std::launch::async, [&run] { return run->run(); }));

    std::ostringstream figures;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const SlowCase& c = cases[i];
        const Outcome o = outcomes[i].get();
        const std::string row = std::string(c.layout) + " open delay " + c.openDelay;
        figures << "slow client " << row << ": sent " << o.sent << ", own buyer " << o.own << ", nobody " << o.nobody
                << ", another buyer " << o.other << ", send ms";
        for (long long ms : o.sendMs) figures << ' ' << ms;
        figures << '\n';

        EXPECT_EQ(o.other, 0) << row;
        EXPECT_EQ(o.own, c.reachOwn) << row;
        EXPECT_EQ(o.nobody, o.sent - c.reachOwn) << row;
        // What the bridge says matches what happened: true exactly for a text
        // that reached its buyer, and each of those once.
        ASSERT_EQ(o.results.size(), 2u) << row;
        EXPECT_TRUE(o.results[0]) << row;
        EXPECT_EQ(o.results[1], c.reachOwn == 2) << row;
        EXPECT_EQ(o.lines.size(), static_cast<std::size_t>(c.reachOwn)) << row;
        // Within the bound (about ten seconds), the settling wait included.
        for (long long ms : o.sendMs) EXPECT_LT(ms, 12500) << row;
    }
    std::cout << figures.str();
}

}  // namespace
}  // namespace vartelo
