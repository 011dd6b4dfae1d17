#include "net/cookie_rules.h"

#include <charconv>
#include <string_view>

#include "net/ascii_text.h"
#include "net/curl_handle.h"

namespace vartelo {

namespace {

constexpr std::string_view kKey = "Set-Cookie:";

// Header blocks are CR LF separated; a server that ends lines with LF alone
// still gets its cookies read.
std::vector<std::string_view> headerLines(std::string_view block) {
    std::vector<std::string_view> lines;
    while (!block.empty()) {
        std::size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return lines;
}

bool isIpLiteral(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Texts that would break a Netscape line or a Cookie header.
bool holdsControl(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

bool validName(std::string_view name) {
    return !name.empty() && !holdsControl(name) && name.find_first_of(" ;=,") == std::string_view::npos;
}

}  // namespace

std::string receivedCookieText(const std::string& headerBlock) {
    std::string text;
    if (headerBlock.find(kKey) == std::string::npos) return text;
    for (std::string_view line : headerLines(headerBlock)) {
        if (line.find("Set-Cookie") == std::string_view::npos) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::size_t semi = line.find(';', eq + 1);
        if (semi == std::string_view::npos || semi == eq + 1) continue;
        std::size_t key = line.find(kKey);
        if (key == std::string_view::npos) continue;
        std::size_t start = key + kKey.size();
        std::size_t end = line.find(';', start);
        if (end == std::string_view::npos) continue;
        std::string_view pair = ascii::trim(line.substr(start, end - start));
        if (pair.empty()) continue;
        if (!text.empty()) text += "; ";
        text += pair;
    }
    return text;
}

std::vector<ReceivedCookie> cookiesToStore(const std::string& headerBlock) {
    std::vector<ReceivedCookie> cookies;
    if (headerBlock.find(kKey) == std::string::npos) return cookies;
    for (std::string_view line : headerLines(headerBlock)) {
        std::size_t key = line.find(kKey);
        if (key == std::string_view::npos) continue;
        std::string_view rest = ascii::trim(line.substr(key + kKey.size()));
        std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = ascii::trim(rest.substr(0, eq));
        if (name.empty()) continue;
        cookies.push_back({std::string(name), std::string(rest.substr(eq + 1))});
    }
    return cookies;
}

bool domainMatches(const std::string& cookieDomain, const std::string& host) {
    std::string domain = ascii::toLower(cookieDomain);
    std::string lowHost = ascii::toLower(host);
    if (domain.empty()) return false;
    if (domain.front() != '.') return domain == lowHost;
    std::string_view base = std::string_view(domain).substr(1);
    if (lowHost == base) return true;
    return lowHost.size() > domain.size() && lowHost.ends_with(domain) && !isIpLiteral(lowHost);
}

std::string defaultCookiePath(const std::string& requestPath) {
    std::string path = requestPath.substr(0, requestPath.find_first_of("?#"));
    if (path.empty() || path.front() != '/' || holdsControl(path)) return "/";
    const std::size_t last = path.rfind('/');
    return last == 0 ? std::string("/") : path.substr(0, last);
}

std::optional<Cookie> cookieFromSetCookie(const std::string& host, const std::string& name, const std::string& data,
                                          std::int64_t now, const std::string& defaultPath) {
    std::string lowHost = ascii::toLower(host);
    if (lowHost.empty() || !validName(name)) return std::nullopt;

    std::string_view rest = data;
    std::size_t semi = rest.find(';');
    Cookie cookie;
    cookie.name = name;
    cookie.value = std::string(ascii::trim(rest.substr(0, semi)));
    cookie.domain = lowHost;
    cookie.path = defaultPath;
    if (holdsControl(cookie.value) || cookie.value.find(';') != std::string::npos) return std::nullopt;

    std::optional<std::int64_t> maxAge;
    while (semi != std::string_view::npos) {
        rest.remove_prefix(semi + 1);
        semi = rest.find(';');
        std::string_view attribute = ascii::trim(rest.substr(0, semi));
        std::size_t eq = attribute.find('=');
        std::string key = ascii::toLower(ascii::trim(attribute.substr(0, eq)));
        std::string_view value =
            eq == std::string_view::npos ? std::string_view() : ascii::trim(attribute.substr(eq + 1));
        if (key == "domain") {
            std::string domain = ascii::toLower(value);
            while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
            if (domain.empty()) continue;
            if (domain != lowHost) {
                // A domain cookie must cover the host and must not be a bare
                // top-level name or part of an address written in digits.
                if (isIpLiteral(lowHost) || domain.find('.') == std::string::npos ||
                    !domainMatches("." + domain, lowHost)) {
                    return std::nullopt;
                }
            }
            cookie.domain = "." + domain;
        } else if (key == "path") {
            if (!value.empty() && value.front() == '/' && !holdsControl(value)) cookie.path = std::string(value);
        } else if (key == "expires") {
            time_t when = curl_getdate(std::string(value).c_str(), nullptr);
            if (when != -1) cookie.expires = when > 0 ? when : 1;
        } else if (key == "max-age") {
            std::int64_t seconds = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (error == std::errc() && end == value.data() + value.size()) maxAge = seconds;
        } else if (key == "secure") {
            cookie.secure = true;
        } else if (key == "httponly") {
            cookie.httpOnly = true;
        }
    }
    // Max-Age outranks Expires; zero or less deletes the cookie at once.
    if (maxAge) cookie.expires = *maxAge > 0 ? now + *maxAge : 1;
    return cookie;
}

std::optional<std::string> netscapeLine(const Cookie& cookie) {
    if (!validName(cookie.name) || cookie.domain.empty() || cookie.domain == "." || holdsControl(cookie.value) ||
        holdsControl(cookie.domain) || holdsControl(cookie.path) || cookie.value.find(';') != std::string::npos) {
        return std::nullopt;
    }
    bool tailMatch = cookie.domain.front() == '.';
    std::string line;
    if (cookie.httpOnly) line += "#HttpOnly_";
    line += ascii::toLower(cookie.domain);
    line += tailMatch ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path.empty() ? std::string("/") : cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

}  // namespace vartelo
