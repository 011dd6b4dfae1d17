// The worker side of one request: composes the headers, runs one libcurl easy
// handle and files the report. The handle lives in runRequestWorker's scope
// only, so it is released exactly once whether the transfer ends, fails or is
// aborted; it is released after the report is filed, so that the caller reads
// its answer while the connection is closed and the buffers are freed here.

#include <algorithm>
#include <string>
#include <string_view>

#include "net/ascii_text.h"
#include "net/curl_handle.h"
#include "net/http_engine.h"
#include "net/request_exchange.h"

namespace vartelo {

namespace {

constexpr const char* kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr const char* kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
// Beyond the time-out the caller has already given up; this only bounds how
// long an abandoned transfer can linger should the abort go unnoticed.
constexpr long kBackstopMilliseconds = 5000;

bool isGet(const std::string& method) {
    return method.empty() || ascii::iequals(method, "GET");
}
bool isPost(const std::string& method) {
    return ascii::iequals(method, "POST");
}

bool holdsKey(const std::string& text, std::string_view key) {
    return ascii::ifind(text, key) != std::string::npos;
}

// A POST's length is the body's: a caller's own Content-Length line could
// contradict it, and two differing length lines (or a length with no body)
// make the request ambiguous to every server on the way.
std::string withoutContentLength(const std::string& headers) {
    std::string kept;
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find('\n', pos);
        std::size_t next = end == std::string::npos ? headers.size() : end + 1;
        std::string_view line(headers.data() + pos, next - pos);
        if (ascii::ifind(ascii::trim(line), "Content-Length:") != 0) kept.append(line);
        pos = next;
    }
    return kept;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!ascii::trim(line).empty()) lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return lines;
}

// Host names reach the connection only when they are plain names or dotted
// numbers, so that no "user@host" or stray punctuation changes where we connect.
bool plausibleHost(const std::string& host) {
    return !host.empty() && host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_") == std::string::npos;
}

// Bytes that libcurl refuses in an address (spaces, controls, non-ASCII) are
// escaped; everything else of the path goes out as the caller wrote it.
std::string escapedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string withoutLineBreaks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

struct Transfer {
    RequestExchange* exchange;
    std::string headerBlock;
    std::string body;
    bool bodyTooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->exchange->abort.load()) return 0;
    // A page that never ends must not grow the program until memory runs out.
    const std::size_t bytes = size * count;
    const std::size_t limit = transfer->exchange->maxBodyBytes;
    if (transfer->body.size() > limit || bytes > limit - transfer->body.size()) {
        transfer->bodyTooLarge = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->exchange->abort.load()) return 0;
    std::string_view line(data, size * count);
    // Each answer of a redirect chain starts with its status line; the block
    // kept is the final answer's.
    if (line.starts_with("HTTP/")) transfer->headerBlock.clear();
    transfer->headerBlock.append(line);
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->exchange->abort.load() ? 1 : 0;
}

// What a transfer leaves to be released once its report is filed.
// The list is declared first so that the handle, which points at it, goes first.
struct TransferHandles {
    curlx::Slist headers;
    curlx::Easy handle;
};

RequestReport transfer(RequestExchange& exchange, TransferHandles& kept) {
    RequestReport report;
    const std::string& method = exchange.method;
    if (!isGet(method) && !isPost(method)) {
        report.error = "unsupported method";
        return report;
    }
    // The address also goes out whole as the Referer line.
    if (exchange.url.find_first_of("\r\n") != std::string::npos) {
        report.error = "unusable address";
        return report;
    }
    const bool secure = exchange.url.starts_with("https://");
    const std::string host = hostOf(exchange.url, false);
    int port = portOf(exchange.url);
    if (port == 0) port = secure ? 443 : 80;
    if (!plausibleHost(host) || port < 0 || port > 65535) {
        report.error = "unusable address";
        return report;
    }
    const std::string address =
        (secure ? "https://" : "http://") + host + ":" + std::to_string(port) + escapedPath(pathOf(exchange.url));

    kept.handle = curlx::makeEasy();
    if (!kept.handle) {
        report.error = "no transfer handle";
        return report;
    }
    CURL* h = kept.handle.get();
    Transfer state{&exchange, {}, {}, false};

    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, exchange.limitMilliseconds + kBackstopMilliseconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);

    // The proxy list names http only, so https goes direct; an empty proxy
    // also keeps proxy variables of the environment out of the program.
    const std::string proxy = ascii::withoutSpaces(exchange.proxy);
    const std::string proxyAddress = (!proxy.empty() && !secure) ? "http://" + proxy : std::string();
    curl_easy_setopt(h, CURLOPT_PROXY, proxyAddress.c_str());

    if (!ascii::withoutSpaces(exchange.userName).empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, exchange.userName.c_str());
        // Credentials go out only when the server asks for them.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    if (!ascii::withoutSpaces(exchange.password).empty()) {
        curl_easy_setopt(h, CURLOPT_PASSWORD, exchange.password.c_str());
    }

    const bool hasCookieText = !ascii::trim(exchange.cookies).empty();
    const std::string cookieText = withoutLineBreaks(exchange.cookies);
    if (!hasCookieText || exchange.storeCookies) {
        // The request's own cookie engine: it picks the store's cookies that
        // match this address and carries cookies set along a redirect chain;
        // nothing it records goes back to the store by itself.
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        if (exchange.carryStoreCookies) {
            for (const std::string& line : exchange.storeCookieLines) {
                curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
            }
        }
    }
    if (hasCookieText) curl_easy_setopt(h, CURLOPT_COOKIE, cookieText.c_str());

    const std::string headerText = composeHeaderText(exchange.url, method, exchange.body, exchange.extraHeaders);
    curlx::Slist& headers = kept.headers;
    for (const std::string& line : splitLines(headerText)) {
        // libcurl writes the body's length itself and leaves it off when a
        // redirect turns the POST into a GET (a logged-out shipment sent on to
        // the login page); a fixed line would follow into that GET and keep the
        // server waiting for a body until the time-out.
        if (isPost(method) && ascii::ifind(ascii::trim(line), "Content-Length:") == 0) continue;
        headers.append(line);
    }
    // libcurl's own additions that the request must not carry.
    headers.append("Expect:");
    if (isPost(method) && exchange.body.empty()) {
        if (!holdsKey(headerText, "Content-Type:")) headers.append("Content-Type:");
        if (!holdsKey(headerText, "Content-Length:")) headers.append("Content-Length:");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    if (isPost(method)) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, exchange.body.data());
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (!method.empty() && method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* effectiveUrl = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
    if (effectiveUrl) report.finalUrl = effectiveUrl;

    if (state.bodyTooLarge) {
        // Half a page is no page: the caller gets no body, only the reason.
        report.bodyTooLarge = true;
        report.status = status;
        report.error = "answer larger than " + std::to_string(exchange.maxBodyBytes) + " bytes, not read";
        return report;
    }
    // A transfer that broke off still returns what arrived before.
    report.completed = !exchange.abort.load();
    report.status = status;
    report.body = std::move(state.body);
    report.headerBlock = std::move(state.headerBlock);
    if (code != CURLE_OK) report.error = curl_easy_strerror(code);
    return report;
}

}  // namespace

std::string composeHeaderText(const std::string& url, const std::string& method, const std::string& body,
                              const std::string& extraHeaders) {
    const bool postWithBody = isPost(method) && !body.empty();
    std::string text = isPost(method) ? withoutContentLength(extraHeaders) : extraHeaders;
    // A last caller line without its CR LF would swallow the next line.
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    if (!holdsKey(text, "Accept: ")) text += std::string(kAccept) + "\r\n";
    if (!holdsKey(text, "Referer: ")) text += "Referer: " + url + "\r\n";
    if (!holdsKey(text, "Accept-Language: ")) text += "Accept-Language: zh-cn\r\n";
    if (postWithBody) {
        if (!holdsKey(text, "Content-Type: ")) text += "Content-Type: application/x-www-form-urlencoded\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text;
}

void runRequestWorker(RequestExchange& exchange) {
    TransferHandles kept;
    RequestReport report = transfer(exchange, kept);
    {
        std::lock_guard lock(exchange.mutex);
        if (!exchange.abandoned) exchange.report = std::move(report);
        exchange.finished = true;
    }
    // Told once the lock is free, the caller wakes to a lock it can take
    // instead of waking only to wait for it; the worker's shared_ptr keeps
    // the exchange alive until here.
    exchange.done.notify_all();
}

}  // namespace vartelo
