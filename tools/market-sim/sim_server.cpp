/*
 * Serves a simulated marketplace over HTTP: login, order list, shipping and rating pages, plus a
 * JSON admin API under /__sim/, all on one httplib server whose data lives in a shared SimState.
 * Impl registers every route in its constructor, so bind() and run() only open the socket and
 * serve. Marketplace handlers are wrapped so each request is logged before its answer; an error
 * handler and a logger catch unrouted requests, and a thread-local flag keeps each request to one
 * log entry. Handlers read the test knobs (armed consign failures, outages, hangs), and stop()
 * lets blocked handlers return before the server stops.
 */
#include "tools/market-sim/sim_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "net/text_encoding.h"

namespace vartelo::marketsim {

namespace {

using nlohmann::json;

// Pages declare GBK because sendPage converts every page from UTF-8 before sending it.
constexpr const char* kHtml = "text/html; charset=GBK";
constexpr const char* kJson = "application/json; charset=utf-8";
// Where a logged-out request is sent, as the real site sends it to its login host.
constexpr const char* kLoginPath = "/";

// The target still holds the query text undecoded; for "/a?x=1&y=%B0" this returns "x=1&y=%B0",
// and an empty string when there is no '?'.
std::string rawQuery(const httplib::Request& req) {
    std::size_t mark = req.target.find('?');
    return mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
}

// Pages are built in UTF-8 and converted here, so their bytes match the GBK charset in the header.
void sendPage(httplib::Response& res, const std::string& utf8Page, int status = 200) {
    res.status = status;
    res.set_content(utf8ToGbk(utf8Page), kHtml);
}

// Compact dump; the replace handler swaps invalid UTF-8 for U+FFFD rather than throwing, so a
// logged body in GBK cannot make an admin answer fail.
void sendJson(httplib::Response& res, const json& value, int status = 200) {
    res.status = status;
    res.set_content(value.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

// Prices and quantities are texts on the page; a test may still write them as numbers.
std::string textField(const json& object, const char* key) {
    // A missing key and a JSON null both give an empty text.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    // Any other value is written as JSON text: a price of 12.5 becomes "12.5" and a quantity of 2
    // becomes "2".
    return it->dump();
}

}  // namespace

// The braces fill SimOrder's fields in their declared order, so this list must follow that order.
SimOrder orderFromJson(const json& object) {
    SimOrder order{textField(object, "orderNumber"), textField(object, "orderId"),  textField(object, "itemTitle"),
                   textField(object, "price"),       textField(object, "quantity"), textField(object, "buyerNick"),
                   textField(object, "option")};
    auto refund = object.find("refundRequested");
    // Only a real boolean true sets the flag; a missing key, a string "true" or a number leave it
    // false.
    order.refundRequested = refund != object.end() && refund->is_boolean() && refund->get<bool>();
    return order;
}

namespace {

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The admin view of an order: its fields as given, plus whether it has shipped and how often
// ship() has matched it.
json orderJson(const OrderState& state) {
    return {{"orderNumber", state.order.orderNumber},
            {"orderId", state.order.orderId},
            {"itemTitle", state.order.itemTitle},
            {"price", state.order.price},
            {"quantity", state.order.quantity},
            {"buyerNick", state.order.buyerNick},
            {"option", state.order.option},
            {"refundRequested", state.order.refundRequested},
            {"state", state.shipped ? "shipped" : "pending"},
            {"shipmentCount", state.shipmentCount}};
}

}  // namespace

class SimServer::Impl {
public:
    // Routes are registered before the server can be bound, so no request can arrive before they
    // exist.
    Impl(SimState& state, SimOptions options) : m_state(state), m_options(options) {
        routeMarketplace();
        routeAdmin();
        logUnrouted();
    }

    // The flag and the state's shutdown come first: they free handlers blocked in holdOutage or
    // SimState::hang, which would otherwise hold worker threads while the server stops.
    void stop() {
        m_stopping.store(true);
        m_state.shutDown();
        server.stop();
    }

    httplib::Server server;

private:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Every marketplace request goes into the log before it is answered, so
    // that a request whose answer hangs is on record too.
    Handler logged(Handler handler) {
        // Setting t_logged right after logging tells the error handler and the logger that this
        // request already has its entry.
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            log(req);
            t_logged = true;
            handler(req, res);
        };
    }

    void log(const httplib::Request& req) {
        // The Cookie header is kept both on its own and in the full header list.
        LoggedRequest entry{req.method, req.path, rawQuery(req), req.get_header_value("Cookie"), req.body, {}, nowMs()};
        for (const auto& [name, value] : req.headers) entry.headers.emplace_back(name, value);
        m_state.log(std::move(entry));
    }

    // Requests that no marketplace route took (a wrong path, a wrong method)
    // go into the log too. The error handler runs before their answer is
    // written, so a client that reads the log right after the answer finds
    // them; the admin API stays out of it.
    void logUnrouted() {
        server.set_error_handler(
            httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response&) {
                // Returning Unhandled leaves the error answer itself to httplib; this handler only
                // logs.
                logOnce(req);
                return httplib::Server::HandlerResponse::Unhandled;
            }));
        // Runs after the answer; anything that came past both without an entry
        // is logged here, late rather than never.
        server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            logOnce(req);
            // Clearing the flag after each answer means the next request on this thread starts
            // unlogged.
            t_logged = false;
        });
    }

    void logOnce(const httplib::Request& req) {
        // Admin paths are skipped so the request log holds only marketplace traffic.
        if (t_logged || req.path.starts_with("/__sim/")) return;
        log(req);
        t_logged = true;
    }

    // The server answers each request start to end on one thread.
    static inline thread_local bool t_logged = false;

    void startSession(httplib::Response& res) {
        Session session = m_state.openSession();
        // Each set_header call adds another Set-Cookie header, so both cookies reach the client.
        res.set_header("Set-Cookie", "cookie2=" + session.cookie2 + "; Path=/; HttpOnly");
        res.set_header("Set-Cookie", "_tb_token_=" + session.token + "; Path=/");
        res.set_redirect("/my_taobao.htm");
    }

    void renewSessionIfArmed(const Session& current, httplib::Response& res) {
        // When no renewal is armed, or the session is unknown, the answer carries no new cookies
        // and the old ones stay valid.
        if (std::optional<Session> renewed = m_state.renewIfArmed(current.cookie2)) {
            res.set_header("Set-Cookie", "cookie2=" + renewed->cookie2 + "; Path=/; HttpOnly");
            res.set_header("Set-Cookie", "_tb_token_=" + renewed->token + "; Path=/");
        }
    }

    std::optional<Session> session(const httplib::Request& req) const {
        return m_state.sessionOf(req.get_header_value("Cookie"));
    }

    void routeMarketplace() {
        // A live session goes to the seller page; without one, autoLogin opens a session and
        // redirects, otherwise the login form is shown.
        server.Get("/", logged([this](const httplib::Request& req, httplib::Response& res) {
                       if (session(req)) {
                           res.set_redirect("/my_taobao.htm");
                       } else if (m_options.autoLogin) {
                           startSession(res);
                       } else {
                           sendPage(res, renderLoginPage());
                       }
                   }));
        // Any POST opens a session; the form's content is not checked.
        server.Post("/login", logged([this](const httplib::Request&, httplib::Response& res) { startSession(res); }));
        server.Get("/my_taobao.htm", logged([this](const httplib::Request& req, httplib::Response& res) {
                       if (session(req)) {
                           sendPage(res, renderMyTaobaoPage("卖家"));
                       } else {
                           res.set_redirect("/");
                       }
                   }));
        // Counted without any session check, so every POST here adds one click.
        server.Post("/confirm", logged([this](const httplib::Request&, httplib::Response& res) {
                        m_state.countConfirmClick();
                        sendPage(res, renderConfirmedPage());
                    }));
        server.Get("/user/order_list_new.htm", logged([this](const httplib::Request& req, httplib::Response& res) {
                       // The outage check comes before the session check, so logged-out requests
                       // also get the 503 or the hang.
                       if (holdOutage(res)) return;
                       if (std::optional<Session> current = session(req)) {
                           // The renewal happens before the page is rendered, so this same answer
                           // carries the new cookies.
                           renewSessionIfArmed(*current, res);
                           sendPage(res, renderOrderListPage(m_state.pendingOrders(), m_state.layout()));
                       } else {
                           res.set_redirect(kLoginPath);
                       }
                   }));
        server.Post("/user/consign_dummy.htm", logged([this](const httplib::Request& req, httplib::Response& res) {
                        std::optional<Session> current = session(req);
                        // The form token is read raw from the body and compared with the session's
                        // token exactly as stored.
                        std::optional<std::string> token = formValue(req.body, "_tb_token_");
                        if (!current) {
                            res.set_redirect(kLoginPath);
                            return;
                        }
                        // Checked in this order: no session redirects to login, then a missing or
                        // wrong token gives 403, and only after that is an armed failure used up,
                        // so rejected requests do not spend one.
                        if (!token || *token != current->token) {
                            sendPage(res, renderMessagePage("错误", "非法请求"), 403);
                            return;
                        }
                        if (std::optional<FailureMode> failure = m_state.takeConsignFailure()) {
                            // A hang holds the answer until it is released, reset, shut down or
                            // hangCap passes, and then still answers 500; the order stays
                            // unshipped either way.
                            if (*failure == FailureMode::Hang) m_state.hang(m_options.hangCap);
                            sendPage(res, renderMessagePage("错误", "系统繁忙"), 500);
                            return;
                        }
                        // Values arrive percent-encoded in GBK; the orders are kept in UTF-8.
                        ConsignResult result = m_state.ship(gbkToUtf8(req.get_param_value("trade_id")),
                                                            gbkToUtf8(req.get_param_value("order_id")));
                        // A repeat shipment of the same order still succeeds, and SimState counts
                        // it.
                        if (result == ConsignResult::Shipped) {
                            sendPage(res, renderMessagePage("发货", "发货成功"));
                        } else {
                            sendPage(res, renderMessagePage("错误", "订单不存在"), 404);
                        }
                    }));
        // The rating is recorded without checking the form token; only a live session is required.
        server.Post("/remark_buyer.jhtml", logged([this](const httplib::Request& req, httplib::Response& res) {
                        if (!session(req)) {
                            res.set_redirect(kLoginPath);
                            return;
                        }
                        m_state.recordRating({gbkToUtf8(req.get_param_value("tradeID")), rawQuery(req), req.body,
                                              req.get_header_value("Cookie")});
                        sendPage(res, renderMessagePage("评价", "评价成功"));
                    }));
    }

    void routeAdmin() {
        // Admin routes are not wrapped in logged(), so they never enter the request log.
        server.Post("/__sim/orders", [this](const httplib::Request& req, httplib::Response& res) {
            json given = json::parse(req.body, nullptr, false);
            if (given.is_discarded() || !(given.is_array() || given.is_object())) {
                sendJson(res, {{"error", "expected a JSON array of orders"}}, 400);
                return;
            }
            // A single order object is treated as a one-item list.
            if (given.is_object()) given = json::array({given});
            std::vector<SimOrder> orders;
            for (const json& item : given) {
                // Array items that are not objects are skipped without error; for
                // [{"orderId":"1"}, 5] the answer is {"added": 1}.
                if (item.is_object()) orders.push_back(orderFromJson(item));
            }
            m_state.addOrders(orders);
            sendJson(res, {{"added", orders.size()}});
        });
        server.Get("/__sim/orders", [this](const httplib::Request&, httplib::Response& res) {
            json list = json::array();
            for (const OrderState& state : m_state.orders()) list.push_back(orderJson(state));
            sendJson(res, list);
        });
        server.Get("/__sim/ratings", [this](const httplib::Request&, httplib::Response& res) {
            json list = json::array();
            for (const Rating& r : m_state.ratings()) {
                list.push_back({{"tradeID", r.tradeId}, {"query", r.query}, {"body", r.body}, {"cookie", r.cookie}});
            }
            sendJson(res, list);
        });
        server.Get("/__sim/requests", [this](const httplib::Request&, httplib::Response& res) {
            json list = json::array();
            for (const LoggedRequest& r : m_state.requests()) {
                json headers = json::array();
                // Each header becomes a two-item array [name, value], which keeps repeated header
                // names.
                for (const auto& [name, value] : r.headers) headers.push_back({name, value});
                list.push_back({{"method", r.method},
                                {"path", r.path},
                                {"query", r.query},
                                {"cookie", r.cookie},
                                {"body", r.body},
                                {"headers", headers},
                                {"at", r.atMs}});
            }
            sendJson(res, list);
        });
        // {"orderId": "...", "active": true|false}: the buyer asks for a refund, or withdraws it.
        server.Post("/__sim/refund-request", [this](const httplib::Request& req, httplib::Response& res) {
            json given = json::parse(req.body, nullptr, false);
            // value() gives a JSON null for a missing key, so a missing orderId or active fails
            // the type checks and gets 400.
            if (given.is_discarded() || !given.is_object() || !given.value("orderId", json()).is_string() ||
                !given.value("active", json()).is_boolean()) {
                sendJson(res, {{"error", "expected {\"orderId\": \"...\", \"active\": true|false}"}}, 400);
                return;
            }
            // Every order with this id is changed; 404 only when none matches.
            if (!m_state.setRefundRequested(given["orderId"].get<std::string>(), given["active"].get<bool>())) {
                sendJson(res, {{"error", "no such order"}}, 404);
                return;
            }
            sendJson(res, {{"ok", true}});
        });
        // {"layout": "trades"|"items"|"flat"}: how the pending list is drawn from now on.
        server.Post("/__sim/page-layout", [this](const httplib::Request& req, httplib::Response& res) {
            json given = json::parse(req.body, nullptr, false);
            std::optional<PageLayout> layout;
            if (!given.is_discarded() && given.is_object() && given.value("layout", json()).is_string())
                layout = layoutFromName(given["layout"].get<std::string>());
            if (!layout) {
                sendJson(res, {{"error", "expected {\"layout\": \"trades\"|\"items\"|\"flat\"}"}}, 400);
                return;
            }
            m_state.setLayout(*layout);
            sendJson(res, {{"ok", true}});
        });
        server.Get("/__sim/page-layout", [this](const httplib::Request&, httplib::Response& res) {
            sendJson(res, {{"layout", layoutName(m_state.layout())}});
        });
        server.Post("/__sim/reset", [this](const httplib::Request&, httplib::Response& res) {
            m_state.reset();
            sendJson(res, {{"ok", true}});
        });
        server.Post("/__sim/expire-session", [this](const httplib::Request&, httplib::Response& res) {
            m_state.expireSessions();
            sendJson(res, {{"ok", true}});
        });
        // A session without the login form, for tests that put its cookies
        // into a cookie store themselves.
        server.Post("/__sim/session", [this](const httplib::Request&, httplib::Response& res) {
            Session session = m_state.openSession();
            sendJson(res, {{"cookie2", session.cookie2}, {"_tb_token_", session.token}});
        });
        server.Post("/__sim/consign-failures", [this](const httplib::Request& req, httplib::Response& res) {
            json given = json::parse(req.body, nullptr, false);
            // count must be a JSON integer; 2.0 or "2" is refused. A negative count is clamped to
            // zero in SimState, which disarms failures.
            if (given.is_discarded() || !given.is_object() || !given.value("count", json()).is_number_integer()) {
                sendJson(res, {{"error", "expected {\"count\": n, \"mode\": \"status500\"|\"hang\"}"}}, 400);
                return;
            }
            // A missing mode means status500; any other given mode is refused below.
            std::string mode = given.value("mode", std::string("status500"));
            if (mode != "status500" && mode != "hang") {
                sendJson(res, {{"error", "mode is status500 or hang"}}, 400);
                return;
            }
            m_state.armConsignFailures(given["count"].get<int>(),
                                       mode == "hang" ? FailureMode::Hang : FailureMode::Status500);
            sendJson(res, {{"ok", true}});
        });
        server.Post("/__sim/renew-session", [this](const httplib::Request& req, httplib::Response& res) {
            json given = json::parse(req.body, nullptr, false);
            // Same integer rule as consign-failures; a negative count disarms renewals.
            if (given.is_discarded() || !given.is_object() || !given.value("count", json()).is_number_integer()) {
                sendJson(res, {{"error", "expected {\"count\": n}"}}, 400);
                return;
            }
            m_state.armSessionRenewals(given["count"].get<int>());
            sendJson(res, {{"ok", true}});
        });
        // The pending list fails for a while: {"mode": "status503"|"hang", "seconds": n};
        // seconds 0 ends an outage at once.
        server.Post("/__sim/outage", [this](const httplib::Request& req, httplib::Response& res) {
            json given = json::parse(req.body, nullptr, false);
            if (given.is_discarded() || !given.is_object() || !given.value("seconds", json()).is_number_integer()) {
                sendJson(res, {{"error", "expected {\"seconds\": n, \"mode\": \"status503\"|\"hang\"}"}}, 400);
                return;
            }
            // A missing mode means status503.
            std::string mode = given.value("mode", std::string("status503"));
            if (mode != "status503" && mode != "hang") {
                sendJson(res, {{"error", "mode is status503 or hang"}}, 400);
                return;
            }
            // The end time is kept here, not in SimState, so reset does not end an outage.
            std::lock_guard guard(m_outageLock);
            m_outageHangs = mode == "hang";
            // The new deadline replaces any earlier one. With seconds 0 it equals now, so the next
            // check sees now >= end and the outage is over; a negative count ends it the same way.
            m_outageEnds = std::chrono::steady_clock::now() + std::chrono::seconds(given["seconds"].get<int>());
            sendJson(res, {{"ok", true}});
        });
        server.Post("/__sim/release-hangs", [this](const httplib::Request&, httplib::Response& res) {
            m_state.releaseHangs();
            sendJson(res, {{"ok", true}});
        });
        server.Get("/__sim/confirm-clicks", [this](const httplib::Request&, httplib::Response& res) {
            sendJson(res, {{"count", m_state.confirmClicks()}});
        });
        // Fixed test pages with no session check and no log entry, since they sit under /__sim/.
        server.Get("/__sim/page/confirm-title",
                   [](const httplib::Request&, httplib::Response& res) { sendPage(res, renderConfirmByTitlePage()); });
        server.Get("/__sim/page/confirm-text",
                   [](const httplib::Request&, httplib::Response& res) { sendPage(res, renderConfirmByTextPage()); });
    }

    // An outage in force answers the pending list with 503, or holds the
    // answer until the outage ends (or the server stops).
    bool holdOutage(httplib::Response& res) {
        // The mode is copied under the lock so the lock is not held while answering or waiting.
        bool hangs = false;
        {
            std::lock_guard guard(m_outageLock);
            // The default end time is the clock's epoch, so before any outage is posted this
            // always returns false.
            if (std::chrono::steady_clock::now() >= m_outageEnds) return false;
            hangs = m_outageHangs;
        }
        if (!hangs) {
            sendPage(res, renderMessagePage("错误", "系统繁忙"), 503);
            return true;
        }
        // Polls every 50 ms and rereads the end time, so a later outage post can shorten or end
        // the hold, and stop() ends it through m_stopping.
        while (!m_stopping.load()) {
            {
                std::lock_guard guard(m_outageLock);
                if (std::chrono::steady_clock::now() >= m_outageEnds) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Even after a hang the answer is 503; the caller's handler then returns without drawing
        // the list.
        sendPage(res, renderMessagePage("错误", "系统繁忙"), 503);
        return true;
    }

    SimState& m_state;
    SimOptions m_options;
    std::mutex m_outageLock;
    std::chrono::steady_clock::time_point m_outageEnds{};
    bool m_outageHangs = false;

    // Atomic because stop() sets it on one thread while hanging handlers read it on others.
    std::atomic<bool> m_stopping{false};
};

// Impl registers all routes here, before bind() is called.
SimServer::SimServer(SimState& state, SimOptions options) : m_impl(std::make_unique<Impl>(state, options)) {}

SimServer::~SimServer() = default;

int SimServer::bind(int port) {
    // Loopback only: the stand-in must never be reachable from the network.
    if (port == 0) return m_impl->server.bind_to_any_port("127.0.0.1");
    // httplib reports success as a bool, mapped here to the requested port or -1.
    return m_impl->server.bind_to_port("127.0.0.1", port) ? port : -1;
}

bool SimServer::run() {
    // Blocks on the calling thread until stop() is called; bind() must have succeeded first.
    return m_impl->server.listen_after_bind();
}

void SimServer::stop() {
    m_impl->stop();
}

}  // namespace vartelo::marketsim
