#pragma once
// A delivery pass against the stand-in marketplace and an in-memory seller
// client: real store files in a temp dir, real HTTP on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "delivery/delivery_cycle.h"
#include "delivery/delivery_runner.h"
#include "messenger/in_process_window_system.h"
#include "messenger/messenger_bridge.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "net/system_cookie_store.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tools/market-sim/sim_process.h"

namespace vartelo::testing {

struct Message {
    std::string seller, buyer, text;
};

// The seller client as the bridge meets it: running it with an aliim: address
// opens (or reuses) the single chat window "<buyer> - <seller>" with its input
// box at 7-2-3; Enter on a box is a message to that chat's buyer.
class FakeClient {
public:
    explicit FakeClient(InProcessWindowSystem& windows) : m_windows(windows) {
        windows.setProgram([this](const std::string&, const std::vector<std::string>& args, auto) {
            if (m_onLaunch) m_onLaunch();
            if (!m_opensChats || args.size() != 1) return true;
            const std::string& a = args[0];
            const std::string uidMark = "uid=cntaobao", touidMark = "&touid=cntaobao";
            auto u = a.find(uidMark), t = a.find(touidMark);
            if (u == std::string::npos || t == std::string::npos) return true;
            std::string seller = a.substr(u + uidMark.size(), t - u - uidMark.size());
            std::string buyer = a.substr(t + touidMark.size());
            std::lock_guard guard(m_lock);
            std::string title = buyer + " - " + seller;
            if (m_windows.findWindow("StandardFrame", title) == 0) {
                auto top = m_windows.addTopWindow("StandardFrame", title);
                m_boxes[m_windows.buildPath(top, "7-2-3")] = {seller, buyer};
            }
            return true;
        });
    }
    void setOpensChats(bool opens) { m_opensChats = opens; }
    // Runs each time the bridge starts the client, on the sending thread: the
    // instant between the start of a send and its outcome.
    void setOnLaunch(std::function<void()> onLaunch) { m_onLaunch = std::move(onLaunch); }
    std::vector<Message> messages() const {
        std::lock_guard guard(m_lock);
        std::vector<Message> out;
        for (const auto& e : m_windows.events()) {
            if (e.kind != InProcessWindowSystem::Event::Kind::Enter) continue;
            auto it = m_boxes.find(e.window);
            if (it != m_boxes.end()) out.push_back({it->second.first, it->second.second, e.text});
        }
        return out;
    }

private:
    InProcessWindowSystem& m_windows;
    mutable std::mutex m_lock;
    std::map<WindowHandle, std::pair<std::string, std::string>> m_boxes;
    std::atomic<bool> m_opensChats{true};
    std::function<void()> m_onLaunch;
};

class RecordingObserver : public DeliveryObserver {
public:
    void operationChanged(const std::string& text) override {
        std::lock_guard g(m);
        texts.push_back(text);
    }
    void countdownReset() override {
        std::lock_guard g(m);
        ++countdownResets;
    }
    void listsChanged() override {
        std::lock_guard g(m);
        ++refreshes;
    }
    std::mutex m;
    std::vector<std::string> texts;
    int countdownResets = 0;
    int refreshes = 0;
};

class DeliveryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.started());
        // A parameterised test's name holds a "/".
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir = std::filesystem::temp_directory_path() /
              ("delivery-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = std::make_unique<RecordTableStore>(dir);
        auto [cookie2, token] = sim.openSession();
        cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
        cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
        bridge.setSearchBound(std::chrono::milliseconds(300));
        patterns.compile();
        hosts.logistics = sim.host();
        hosts.login = sim.host();
        hosts.loginScheme = "http";
        env.store = store.get();
        env.http = &http;
        env.bridge = &bridge;
        env.patterns = &patterns;
        env.pendingListUrl = [this] { return pendingListUrl(hosts); };
        env.shipmentUrl = [this](const PendingOrder& o) { return shipmentUrl(hosts, o.orderNumber, o.orderId); };
        env.shipmentBody = [this] {
            return shipmentFormBody(cookies.valueFor("127.0.0.1", "_tb_token_").value_or(""));
        };
        env.senderAccount = [] { return std::string("卖家店"); };
        env.loginPageUrl = [this] { return loginPageUrl(hosts); };
        env.clock = &clock;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    bool runPass() {
        DeliveryCycle cycle(env, observer, ledger);
        return cycle.run();
    }
    void monitor(const std::string& item) { ASSERT_TRUE(addMonitoredItem(*store, item)); }
    void stock(const std::string& item, const std::vector<std::pair<std::string, std::string>>& numberSecret) {
        for (const auto& [number, secret] : numberSecret)
            ASSERT_TRUE(addStockCard(*store, StockCard{item, number, secret}));
    }
    void order(const std::string& number, const std::string& title, const std::string& quantity,
               const std::string& buyer, const std::string& price = "10.00") {
        ASSERT_TRUE(sim.addOrders({marketsim::SimOrder{number, "id" + number, title, price, quantity, buyer}}));
    }
    std::string simState(const std::string& number) {
        const auto orders = sim.orders();
        for (const auto& o : orders)
            if (o.value("orderNumber", "") == number) return o.value("state", "");
        return "missing";
    }
    int consignRequests(const std::string& number) {
        int n = 0;
        const auto requests = sim.requests();
        for (const auto& r : requests)
            if (r.value("path", "") == "/user/consign_dummy.htm" &&
                r.value("query", "").find("trade_id=" + number) != std::string::npos)
                ++n;
        return n;
    }
    std::vector<std::string> stockSecrets(const std::string& item) {
        std::vector<std::string> out;
        const auto cards = listStockCards(*store, item).value();
        for (const auto& c : cards) out.push_back(c.cardSecret);
        return out;
    }

    marketsim::SimProcess sim;
    std::filesystem::path dir;
    std::unique_ptr<RecordTableStore> store;
    SystemCookieStore cookies;
    HttpEngine http{&cookies};
    InProcessWindowSystem windows;
    FakeClient client{windows};
    MessengerBridge bridge{[] { return std::string("/opt/aliim/client"); }, windows, [](std::chrono::milliseconds) {}};
    OrderPagePatterns patterns;
    MarketHosts hosts;
    FixedClock clock{makeLocalTime(2013, 7, 9, 10, 5, 3)};
    DeliveryEnvironment env;
    RecordingObserver observer;
    ConfirmationLedger ledger;
};

// The same delivery behaviour against each layout of the pending list that
// the stand-in draws (its name is the parameter).
class LayoutDelivery : public DeliveryFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        DeliveryFixture::SetUp();
        ASSERT_TRUE(sim.setPageLayout(GetParam()));
    }
};

}  // namespace vartelo::testing
