#pragma once
// HttpEngine: the program's only road to the marketplace outside the embedded
// browsers. One libcurl easy handle per request, run on one of the engine's
// worker threads while the caller waits for it up to the time-out.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vartelo {

class SystemCookieStore;

// The thirteen parameters; an unset optional is an omitted parameter.
struct HttpRequest {
    std::string url;
    std::optional<std::string> method;
    std::optional<std::string> body;
    std::optional<std::string> cookies;
    std::string* receivedCookies = nullptr;  // out, filled only on completion in time
    std::optional<std::string> proxy;
    std::optional<int> timeoutSeconds;  // omitted or 0: 90
    bool pumpMessages = false;
    std::optional<std::string> extraHeaders;
    std::optional<std::string> userName;
    std::optional<std::string> password;
    std::string* responseHeaders = nullptr;  // out
    // Also send the store's cookies beside the request's own cookie text. The
    // cookies an answer sets always go into the engine's store, as a browser's.
    bool storeCookies = false;
};

struct HttpResult {
    std::string body;        // empty on failure, time-out or a request not sent
    long status = 0;         // HTTP status of the final answer, 0 when none
    std::string finalUrl;    // where the final answer came from, after redirects
    bool completed = false;  // the transfer finished within the time-out
    bool timedOut = false;
    std::string error;          // why the transfer failed (libcurl's words), empty when it went through
    bool bodyTooLarge = false;  // the answer's body passed the engine's limit and was dropped
};

class HttpEngine {
public:
    // cookies may be null: then requests carry only their own cookie text.
    explicit HttpEngine(SystemCookieStore* cookies = nullptr);
    // Aborts the transfers still running (those that timed out) and joins the
    // worker threads.
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // The answer's body, whatever its status; empty when the request failed,
    // timed out or was not sent.
    std::string httpRequest(const HttpRequest& request);
    // The same request, with the status and the outcome for callers that must
    // tell a refused or lost request from a good one.
    HttpResult perform(const HttpRequest& request);

    // Called repeatedly while a pumpMessages request waits (the GUI processes
    // its events here). Unset: pumpMessages waits like a plain wait.
    void setMessagePump(std::function<void()> pump);

    static int effectiveTimeoutSeconds(const std::optional<int>& timeoutSeconds);

    // Far above any real list page, far below what would exhaust memory.
    static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{32} << 20;
    // The most body bytes one answer may bring; a longer answer fails the
    // request (bodyTooLarge, no body). Set it before requests run.
    void setMaxBodyBytes(std::size_t bytes) { m_maxBodyBytes = bytes; }
    std::size_t maxBodyBytes() const { return m_maxBodyBytes; }

    SystemCookieStore* cookieStore() const { return m_cookies; }

private:
    class Workers;

    SystemCookieStore* m_cookies;
    std::function<void()> m_pump;
    std::size_t m_maxBodyBytes = kDefaultMaxBodyBytes;
    std::unique_ptr<Workers> m_workers;
};

// Address rules, exactly as the engine uses them to build a request. An address
// beginning with "https://" is read the same way, its default port being 443.
std::string hostOf(const std::string& url, bool withPort);
std::string pathOf(const std::string& url);
int portOf(const std::string& url);

}  // namespace vartelo
