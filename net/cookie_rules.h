#pragma once
// How an answer's Set-Cookie lines become the caller's cookie text and the
// store's cookies, and how a cookie is written for libcurl's cookie engine.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/system_cookie_store.h"

namespace vartelo {

// "a=1; b=2" from the raw header block: one pair per "Set-Cookie" line whose
// value (between its first "=" and the next ";") is not empty; a line with no
// ";" after the "=" gives nothing. Pairs keep the order of the lines.
std::string receivedCookieText(const std::string& headerBlock);

struct ReceivedCookie {
    std::string name;
    std::string data;  // value and attributes, as received
};

// Every "Set-Cookie" line of the block split at its first "=".
std::vector<ReceivedCookie> cookiesToStore(const std::string& headerBlock);

// The cookie that `name` and `data` describe when received from `host`: the
// attributes Domain, Path, Expires, Max-Age, Secure and HttpOnly are read; a
// Domain that does not cover the host refuses the cookie, so that no answer
// plants cookies for other sites.
// A cookie without a Path attribute gets defaultPath (see defaultCookiePath).
std::optional<Cookie> cookieFromSetCookie(const std::string& host, const std::string& name, const std::string& data,
                                          std::int64_t now, const std::string& defaultPath = "/");

// The path a browser gives a cookie set without a Path attribute: the request
// path up to its last "/" (query left out), or "/" when that leaves nothing.
std::string defaultCookiePath(const std::string& requestPath);

// The Netscape cookie-file line libcurl reads; nullopt for texts it cannot hold.
std::optional<std::string> netscapeLine(const Cookie& cookie);

// True when `host` lies in the cookie's domain (equal, or beneath a dotted one).
bool domainMatches(const std::string& cookieDomain, const std::string& host);

}  // namespace vartelo
