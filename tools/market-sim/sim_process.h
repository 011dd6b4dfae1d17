#pragma once
// SimProcess: market-sim run as a child process for tests and benchmarks. It
// starts the server on a free loopback port, reads the port it prints, drives
// the admin API and ends the server when it goes out of scope.

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tools/market-sim/sim_pages.h"

namespace vartelo::marketsim {

class SimProcess {
public:
    // `args` come after "--port 0" (for instance "--auto-login").
    explicit SimProcess(std::vector<std::string> args = {}, std::string binary = defaultBinary());
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The build's market-sim: its path compiled in, else under $VARTELO_BUILD_DIR.
    static std::string defaultBinary();

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    std::string host() const;                        // "127.0.0.1:<port>"
    std::string url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path

    bool addOrders(const std::vector<SimOrder>& orders);
    nlohmann::json orders() const;
    nlohmann::json ratings() const;
    nlohmann::json requests() const;
    int confirmClicks() const;
    bool reset();
    bool expireSession();
    bool armConsignFailures(int count, const std::string& mode);
    // The next `count` pending-list answers renew their session's cookies.
    bool armSessionRenewals(int count);
    bool releaseHangs();
    // The buyer of the order with this id asks for a refund (or withdraws it).
    bool setRefundRequested(const std::string& orderId, bool active);
    // "trades", "items" or "flat": how the pending list is drawn from now on.
    bool setPageLayout(const std::string& layout);
    // A fresh session's cookie2 and _tb_token_ values.
    std::pair<std::string, std::string> openSession();

    nlohmann::json getJson(const std::string& path) const;
    bool postJson(const std::string& path, const nlohmann::json& body) const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace vartelo::marketsim
