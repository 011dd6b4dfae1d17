/*
 * Holds the simulated marketplace's orders, sessions, ratings, request log and test knobs behind
 * one mutex, and parses Cookie headers and form texts. Every SimState member takes m_mutex, and
 * readers return copies, so callers never keep references into the state. Random session values
 * are drawn before the lock is taken, keeping the locked part short. Hanging answers wait on a
 * condition variable that releaseHangs, reset and shutDown wake, and a generation counter tells
 * each waiter whether a release came after it started.
 */
#include "tools/market-sim/sim_state.h"

#include <algorithm>
#include <random>

namespace vartelo::marketsim {

namespace {

std::string randomText(std::size_t length) {
    // 26 upper-case letters, 26 lower-case letters and 10 digits: 62 characters.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One engine per thread, seeded once, so concurrent callers never share generator state.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // sizeof counts the terminating NUL, so 63 - 2 = 61 is the last valid index and the NUL is
    // never picked.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += kAlphabet[pick(engine)];
    return text;
}

std::string trimmed(std::string text) {
    // Only spaces and tabs are stripped, and only at the two ends: " a=1 " becomes "a=1".
    auto notSpace = [](char c) { return c != ' ' && c != '\t'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

}  // namespace

std::optional<std::string> cookieValue(const std::string& cookieHeader, const std::string& name) {
    std::size_t pos = 0;
    while (pos <= cookieHeader.size()) {
        std::size_t end = cookieHeader.find(';', pos);
        // Each ';'-separated piece is trimmed, so "a=1; cookie2=xyz" yields "cookie2=xyz" for its
        // second piece.
        std::string pair = trimmed(cookieHeader.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        std::size_t eq = pair.find('=');
        // The name is what comes before the first '=', so a value may itself contain '='. The
        // first matching pair wins, and an empty header returns no value.
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> formValue(const std::string& form, const std::string& key) {
    std::size_t pos = 0;
    while (pos <= form.size()) {
        std::size_t end = form.find('&', pos);
        // Fields are not trimmed or percent-decoded, so keys must match byte for byte.
        std::string field = form.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        std::size_t eq = field.find('=');
        // With no '=', substr(0, npos) is the whole field, so "a&b=2" yields an empty string for
        // key "a". For "x=1&_tb_token_=abc" the token is "abc".
        if (field.substr(0, eq) == key) return eq == std::string::npos ? std::string() : field.substr(eq + 1);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return std::nullopt;
}

void SimState::addOrders(const std::vector<SimOrder>& orders) {
    std::lock_guard lock(m_mutex);
    // New orders start pending with no shipments; duplicate numbers or ids are kept as separate
    // entries.
    for (const SimOrder& order : orders) m_orders.push_back({order, false, 0});
}

std::vector<OrderState> SimState::orders() const {
    std::lock_guard lock(m_mutex);
    return m_orders;
}

std::vector<SimOrder> SimState::pendingOrders() const {
    std::lock_guard lock(m_mutex);
    std::vector<SimOrder> pending;
    for (const OrderState& state : m_orders) {
        // Unshipped orders in insertion order, copied so the caller can render them without the
        // lock.
        if (!state.shipped) pending.push_back(state.order);
    }
    return pending;
}

bool SimState::setRefundRequested(const std::string& orderId, bool active) {
    std::lock_guard lock(m_mutex);
    bool found = false;
    for (OrderState& state : m_orders) {
        if (state.order.orderId != orderId) continue;
        state.order.refundRequested = active;
        found = true;
    }
    return found;
}

void SimState::setLayout(PageLayout layout) {
    std::lock_guard lock(m_mutex);
    m_layout = layout;
}

PageLayout SimState::layout() const {
    std::lock_guard lock(m_mutex);
    return m_layout;
}

// Both number and id must match; the first such entry wins even if already shipped, so shipping it
// twice leaves shipmentCount at 2.
ConsignResult SimState::ship(const std::string& orderNumber, const std::string& orderId) {
    std::lock_guard lock(m_mutex);
    for (OrderState& state : m_orders) {
        if (state.order.orderNumber == orderNumber && state.order.orderId == orderId) {
            state.shipped = true;
            ++state.shipmentCount;
            return ConsignResult::Shipped;
        }
    }
    return ConsignResult::UnknownOrder;
}

Session SimState::openSession() {
    // 32 characters for cookie2 and 10 for the token, drawn before locking so the lock covers only
    // the push.
    Session session{randomText(32), randomText(10)};
    std::lock_guard lock(m_mutex);
    m_sessions.push_back(session);
    return session;
}

std::optional<Session> SimState::sessionOf(const std::string& cookieHeader) const {
    // The header is parsed outside the lock; a header without cookie2 never matches any session.
    std::optional<std::string> id = cookieValue(cookieHeader, "cookie2");
    if (!id) return std::nullopt;
    std::lock_guard lock(m_mutex);
    for (const Session& session : m_sessions) {
        if (session.cookie2 == *id) return session;
    }
    return std::nullopt;
}

void SimState::expireSessions() {
    std::lock_guard lock(m_mutex);
    // Existing cookies stop matching, so the next marketplace request is sent to login.
    m_sessions.clear();
}

void SimState::armSessionRenewals(int count) {
    std::lock_guard lock(m_mutex);
    m_renewalsLeft = std::max(0, count);
}

std::optional<Session> SimState::renewIfArmed(const std::string& cookie2) {
    // The new values are drawn before locking and thrown away when nothing is armed.
    Session renewed{randomText(32), randomText(10)};
    std::lock_guard lock(m_mutex);
    if (m_renewalsLeft <= 0) return std::nullopt;
    for (Session& session : m_sessions) {
        if (session.cookie2 != cookie2) continue;
        // The counter drops only when the session is found; the entry is replaced in place, so the
        // old cookie2 no longer matches.
        --m_renewalsLeft;
        session = renewed;
        return renewed;
    }
    return std::nullopt;
}

void SimState::recordRating(Rating rating) {
    std::lock_guard lock(m_mutex);
    m_ratings.push_back(std::move(rating));
}

std::vector<Rating> SimState::ratings() const {
    std::lock_guard lock(m_mutex);
    return m_ratings;
}

void SimState::log(LoggedRequest request) {
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(request));
}

std::vector<LoggedRequest> SimState::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void SimState::countConfirmClick() {
    std::lock_guard lock(m_mutex);
    ++m_confirmClicks;
}

int SimState::confirmClicks() const {
    std::lock_guard lock(m_mutex);
    return m_confirmClicks;
}

void SimState::armConsignFailures(int count, FailureMode mode) {
    std::lock_guard lock(m_mutex);
    m_failuresLeft = std::max(0, count);
    m_failureMode = mode;
}

std::optional<FailureMode> SimState::takeConsignFailure() {
    std::lock_guard lock(m_mutex);
    if (m_failuresLeft <= 0) return std::nullopt;
    --m_failuresLeft;
    return m_failureMode;
}

void SimState::hang(std::chrono::seconds cap) {
    std::unique_lock lock(m_mutex);
    // The generation is read under the lock, so a release that comes after this point always
    // changes it.
    unsigned long generation = m_releaseGeneration;
    // wait_for drops the mutex while waiting, so other members run meanwhile; the predicate covers
    // spurious wakeups, and at the cap it simply returns.
    m_release.wait_for(lock, cap, [&] { return m_shutDown || m_releaseGeneration != generation; });
}

void SimState::shutDown() {
    {
        std::lock_guard lock(m_mutex);
        // Never cleared, not even by reset, so every later hang returns at once.
        m_shutDown = true;
    }
    m_release.notify_all();
}

void SimState::releaseHangs() {
    {
        std::lock_guard lock(m_mutex);
        // Bumping the generation frees every current waiter, while hangs that start later read the
        // new value and keep waiting.
        ++m_releaseGeneration;
    }
    m_release.notify_all();
}

void SimState::reset() {
    {
        std::lock_guard lock(m_mutex);
        m_orders.clear();
        m_sessions.clear();
        m_ratings.clear();
        m_requests.clear();
        m_confirmClicks = 0;
        m_failuresLeft = 0;
        m_renewalsLeft = 0;
        m_failureMode = FailureMode::Status500;
    }
    // Called after the lock is dropped because releaseHangs takes m_mutex itself, and that mutex
    // is not recursive.
    releaseHangs();
}

}  // namespace vartelo::marketsim
