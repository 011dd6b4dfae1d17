#pragma once
// The stand-in marketplace's memory: orders, sessions, ratings, the request
// log and the knobs that tests turn. Every member is safe to call from the
// server's worker threads at once.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/market-sim/sim_pages.h"

namespace vartelo::marketsim {

struct OrderState {
    SimOrder order;
    bool shipped = false;
    int shipmentCount = 0;
};

struct Session {
    std::string cookie2;
    std::string token;  // the _tb_token_ the session's forms must carry
};

struct LoggedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::string cookie;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When it arrived, in milliseconds since the epoch: a checker orders the
    // shipments against what the messenger stand-in saw by this.
    long long atMs = 0;
};

struct Rating {
    std::string tradeId;
    std::string query;  // raw
    std::string body;   // raw
    std::string cookie;
};

enum class FailureMode { Status500, Hang };

enum class ConsignResult { Shipped, UnknownOrder };

class SimState {
public:
    void addOrders(const std::vector<SimOrder>& orders);
    std::vector<OrderState> orders() const;
    std::vector<SimOrder> pendingOrders() const;
    // Opens or withdraws the buyer's refund request on every order with this
    // id; false when there is none.
    bool setRefundRequested(const std::string& orderId, bool active);

    // How the pending list is drawn; survives reset, like the server's options.
    void setLayout(PageLayout layout);
    PageLayout layout() const;
    // Ships the pending or shipped order with this number and id; every
    // successful call counts, so that a second confirmation shows.
    ConsignResult ship(const std::string& orderNumber, const std::string& orderId);

    Session openSession();
    // The session named by a cookie2 in the Cookie header, if it is alive.
    std::optional<Session> sessionOf(const std::string& cookieHeader) const;
    void expireSessions();
    // The next `count` pending-list answers renew the session they serve, as
    // the marketplace does now and then: a new cookie2 and _tb_token_ take the
    // place of the old ones, which end.
    void armSessionRenewals(int count);
    // The renewed session when a renewal is armed and cookie2 names a live session.
    std::optional<Session> renewIfArmed(const std::string& cookie2);

    void recordRating(Rating rating);
    std::vector<Rating> ratings() const;

    void log(LoggedRequest request);
    std::vector<LoggedRequest> requests() const;

    void countConfirmClick();
    int confirmClicks() const;

    void armConsignFailures(int count, FailureMode mode);
    // Takes one armed failure, if any is left.
    std::optional<FailureMode> takeConsignFailure();
    // Holds a "hang" answer until released, reset, shut down or the cap passes.
    void hang(std::chrono::seconds cap);
    void releaseHangs();
    // Lets every hanging answer go, now and from now on.
    void shutDown();

    // Everything back to a fresh start; hanging answers are let go.
    void reset();

private:
    mutable std::mutex m_mutex;
    std::vector<OrderState> m_orders;
    std::vector<Session> m_sessions;
    std::vector<Rating> m_ratings;
    std::vector<LoggedRequest> m_requests;
    int m_confirmClicks = 0;
    int m_failuresLeft = 0;
    int m_renewalsLeft = 0;
    FailureMode m_failureMode = FailureMode::Status500;
    PageLayout m_layout = PageLayout::Trades;
    std::condition_variable m_release;
    unsigned long m_releaseGeneration = 0;
    bool m_shutDown = false;
};

// "a=1; b=2" → the value of `name`, if present.
std::optional<std::string> cookieValue(const std::string& cookieHeader, const std::string& name);
// The value of `key` in a form or query text (raw, not decoded).
std::optional<std::string> formValue(const std::string& form, const std::string& key);

}  // namespace vartelo::marketsim
