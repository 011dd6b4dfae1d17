#pragma once
// SystemCookieStore: the one per-user cookie store that the engine's requests
// and the login browser share. The browser keeps it in step both ways: it adds
// and removes what its own profile holds, and it hears through the listener
// about every cookie that the engine stored. Which cookies a request carries is
// decided by libcurl's cookie engine (domain, path, secure, expiry), fed from
// this store's Netscape lines.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/subscription.h"

namespace vartelo {

struct Cookie {
    std::string name;
    std::string value;
    // "shop.example.com": that host only; ".example.com": the domain and every
    // host beneath it (the leading dot is the mark).
    std::string domain;
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0;  // seconds since the epoch; 0: ends with the session

    friend bool operator==(const Cookie&, const Cookie&) = default;
};

class SystemCookieStore {
public:
    using Listener = std::function<void(const Cookie&)>;

    SystemCookieStore() = default;
    SystemCookieStore(const SystemCookieStore&) = delete;
    SystemCookieStore& operator=(const SystemCookieStore&) = delete;

    // Adds the cookie or replaces the one with the same name, domain and path.
    // A cookie whose expiry has passed removes that one instead, as a browser
    // does. False for a cookie that no request could carry (no name or domain,
    // tabs or line breaks in its texts).
    bool add(const Cookie& cookie);
    bool remove(const std::string& name, const std::string& domain, const std::string& path);
    void clear();

    // Every cookie that has not expired, in the order they were first added.
    std::vector<Cookie> list() const;

    // The value of the cookie `name` that the host would be sent (any path);
    // the most specific domain, then the longest path, wins.
    std::optional<std::string> valueFor(const std::string& host, const std::string& name) const;

    // The engine's write: one cookie received from `host`, `data` being the
    // Set-Cookie text after "name=" (value and attributes as received). Tells
    // the listener after storing; false when the cookie was refused (a domain
    // attribute that does not cover the host, a malformed name).
    // A cookie without a Path attribute gets defaultPath.
    bool storeReceived(const std::string& host, const std::string& name, const std::string& data,
                       const std::string& defaultPath = "/");

    // Told on the thread that made the request, outside the store's lock,
    // once per cookie stored by storeReceived, until the subscription is
    // dropped. Not told of add/remove: those come from the listener's own side.
    [[nodiscard]] Subscription subscribe(Listener listener);

    // The live cookies as Netscape cookie-file lines for a request's cookie engine.
    std::vector<std::string> netscapeLines() const;

private:
    bool addLocked(const Cookie& cookie, std::int64_t now);
    void dropExpiredLocked(std::int64_t now) const;

    mutable std::mutex m_mutex;
    mutable std::vector<Cookie> m_cookies;
    Listeners<Cookie> m_listeners;
};

}  // namespace vartelo
