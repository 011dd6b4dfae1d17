#include "net/system_cookie_store.h"

#include <algorithm>
#include <ctime>
#include <tuple>

#include "net/ascii_text.h"
#include "net/cookie_rules.h"

namespace vartelo {

namespace {

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool expired(const Cookie& cookie, std::int64_t now) {
    return cookie.expires != 0 && cookie.expires <= now;
}

bool sameSlot(const Cookie& a, const std::string& name, const std::string& domain, const std::string& path) {
    return a.name == name && ascii::iequals(a.domain, domain) && a.path == path;
}

Cookie normalised(Cookie cookie) {
    cookie.domain = ascii::toLower(cookie.domain);
    if (cookie.path.empty()) cookie.path.push_back('/');
    return cookie;
}

}  // namespace

bool SystemCookieStore::addLocked(const Cookie& given, std::int64_t now) {
    if (!netscapeLine(given)) return false;
    Cookie cookie = normalised(given);
    auto slot = std::find_if(m_cookies.begin(), m_cookies.end(),
                             [&](const Cookie& c) { return sameSlot(c, cookie.name, cookie.domain, cookie.path); });
    if (expired(cookie, now)) {
        if (slot != m_cookies.end()) m_cookies.erase(slot);
        return true;
    }
    if (slot != m_cookies.end()) {
        *slot = std::move(cookie);
    } else {
        m_cookies.push_back(std::move(cookie));
    }
    return true;
}

void SystemCookieStore::dropExpiredLocked(std::int64_t now) const {
    std::erase_if(m_cookies, [now](const Cookie& c) { return expired(c, now); });
}

bool SystemCookieStore::add(const Cookie& cookie) {
    std::lock_guard lock(m_mutex);
    return addLocked(cookie, nowSeconds());
}

bool SystemCookieStore::remove(const std::string& name, const std::string& domain, const std::string& path) {
    std::lock_guard lock(m_mutex);
    std::string wantedPath = path.empty() ? std::string("/") : path;
    return std::erase_if(m_cookies, [&](const Cookie& c) { return sameSlot(c, name, domain, wantedPath); }) > 0;
}

void SystemCookieStore::clear() {
    std::lock_guard lock(m_mutex);
    m_cookies.clear();
}

std::vector<Cookie> SystemCookieStore::list() const {
    std::lock_guard lock(m_mutex);
    dropExpiredLocked(nowSeconds());
    return m_cookies;
}

std::optional<std::string> SystemCookieStore::valueFor(const std::string& host, const std::string& name) const {
    std::lock_guard lock(m_mutex);
    dropExpiredLocked(nowSeconds());
    const Cookie* best = nullptr;
    for (const Cookie& c : m_cookies) {
        if (c.name != name || !domainMatches(c.domain, host)) continue;
        // A host-only cookie is more specific than any domain cookie; among
        // domain cookies the longer domain, then the longer path, wins.
        auto rank = [](const Cookie& k) {
            return std::make_tuple(k.domain.front() != '.', k.domain.size(), k.path.size());
        };
        if (!best || rank(c) > rank(*best)) best = &c;
    }
    if (!best) return std::nullopt;
    return best->value;
}

bool SystemCookieStore::storeReceived(const std::string& host, const std::string& name, const std::string& data,
                                      const std::string& defaultPath) {
    std::int64_t now = nowSeconds();
    std::optional<Cookie> cookie = cookieFromSetCookie(host, name, data, now, defaultPath);
    if (!cookie) return false;
    {
        std::lock_guard lock(m_mutex);
        if (!addLocked(*cookie, now)) return false;
    }
    m_listeners.tell(*cookie);
    return true;
}

Subscription SystemCookieStore::subscribe(Listener listener) {
    return m_listeners.subscribe(std::move(listener));
}

std::vector<std::string> SystemCookieStore::netscapeLines() const {
    std::lock_guard lock(m_mutex);
    dropExpiredLocked(nowSeconds());
    std::vector<std::string> lines;
    lines.reserve(m_cookies.size());
    for (const Cookie& c : m_cookies) {
        if (auto line = netscapeLine(c)) lines.push_back(std::move(*line));
    }
    return lines;
}

}  // namespace vartelo
