// A delivering process for the kill test: delivery passes over a data
// directory against the stand-in marketplace and messenger client, with no
// windows. The test kills it at chosen instants and restarts it.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "delivery/delivery_cycle.h"
#include "held/held_gate.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_service_client.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "net/system_cookie_store.h"
#include "store/record_table_store.h"
#include "store/tables.h"

using namespace vartelo;

namespace {
struct Quiet : DeliveryObserver {
    void operationChanged(const std::string&) override {}
    void countdownReset() override {}
    void listsChanged() override {}
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s DATA_DIR MARKET_HOST COOKIE2 TOKEN CLIENT PASSES\n", argv[0]);
        return 2;
    }
    RecordTableStore store(argv[1]);
    MarketHosts hosts;
    hosts.logistics = argv[2];
    hosts.login = argv[2];
    hosts.loginScheme = "http";
    SystemCookieStore cookies;
    const std::string host = hosts.logistics.substr(0, hosts.logistics.find(':'));
    cookies.add(Cookie{"cookie2", argv[3], host, "/"});
    cookies.add(Cookie{"_tb_token_", argv[4], host, "/"});
    HttpEngine http(&cookies);
    WindowServiceClient windows(defaultWindowServiceSocket());
    const std::string client = argv[5];
    // The client switches chats at once; a short settle keeps the test quick.
    MessengerBridge bridge(
        [client] { return client; }, windows,
        [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    bridge.setSearchBound(std::chrono::milliseconds(3000));
    OrderPagePatterns patterns;
    patterns.compile();

    DeliveryEnvironment env;
    env.store = &store;
    env.http = &http;
    env.bridge = &bridge;
    env.patterns = &patterns;
    env.pendingListUrl = [&] { return pendingListUrl(hosts); };
    env.shipmentUrl = [&](const PendingOrder& o) { return shipmentUrl(hosts, o.orderNumber, o.orderId); };
    env.shipmentBody = [&] { return shipmentFormBody(argv[4]); };
    env.senderAccount = [] { return std::string("seller"); };
    env.loginPageUrl = [&] { return loginPageUrl(hosts); };
    env.clock = &systemClock();
    // The hold rules stand in the path as they do in the program.
    env.orderGate = heldGateFactory(systemClock());
    Quiet quiet;
    ConfirmationLedger ledger;
    const int passes = std::atoi(argv[6]);
    for (int i = 0; i < passes; ++i) {
        DeliveryCycle cycle(env, quiet, ledger);
        cycle.run();
    }
    return 0;
}
