// The caller side of a request: hands the exchange to a worker thread, waits up
// to the time-out, and turns the worker's report into the result and the
// out-parameters. A worker still running at the time-out is told to abort and
// kept with the engine until it has ended; its report is never read.

#include "net/http_engine.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/ascii_text.h"
#include "net/cookie_rules.h"
#include "net/request_exchange.h"
#include "net/system_cookie_store.h"

namespace vartelo {

namespace {

constexpr int kDefaultTimeoutSeconds = 90;
// How often a message-pumping wait hands control to the pump.
constexpr auto kPumpSlice = std::chrono::milliseconds(10);

std::size_t hostStart(const std::string& url) {
    if (url.starts_with("https://")) return 8;
    std::size_t mark = url.find("http://");
    return mark == std::string::npos ? 0 : mark + 7;
}

}  // namespace

class HttpEngine::Workers {
public:
    ~Workers() {
        std::vector<Straggler> all;
        {
            std::lock_guard lock(m_mutex);
            all.swap(m_stragglers);
        }
        for (Straggler& s : all) s.exchange->abort.store(true);
        for (Straggler& s : all) s.thread.join();
    }

    void keep(std::shared_ptr<RequestExchange> exchange, std::thread thread) {
        std::lock_guard lock(m_mutex);
        m_stragglers.push_back({std::move(exchange), std::move(thread)});
    }

    // Joins the stragglers that have ended meanwhile, so that a run of
    // time-outs does not pile up threads.
    void reapFinished() {
        std::vector<Straggler> ended;
        {
            std::lock_guard lock(m_mutex);
            auto split = std::stable_partition(m_stragglers.begin(), m_stragglers.end(), [](Straggler& s) {
                std::lock_guard exchangeLock(s.exchange->mutex);
                return !s.exchange->finished;
            });
            std::move(split, m_stragglers.end(), std::back_inserter(ended));
            m_stragglers.erase(split, m_stragglers.end());
        }
        for (Straggler& s : ended) s.thread.join();
    }

private:
    struct Straggler {
        std::shared_ptr<RequestExchange> exchange;
        std::thread thread;
    };
    std::mutex m_mutex;
    std::vector<Straggler> m_stragglers;
};

HttpEngine::HttpEngine(SystemCookieStore* cookies) : m_cookies(cookies), m_workers(std::make_unique<Workers>()) {}

HttpEngine::~HttpEngine() = default;

void HttpEngine::setMessagePump(std::function<void()> pump) {
    m_pump = std::move(pump);
}

int HttpEngine::effectiveTimeoutSeconds(const std::optional<int>& timeoutSeconds) {
    // A negative limit would wait for ever; it means the default like 0 does.
    return (timeoutSeconds && *timeoutSeconds > 0) ? *timeoutSeconds : kDefaultTimeoutSeconds;
}

std::string HttpEngine::httpRequest(const HttpRequest& request) {
    return perform(request).body;
}

HttpResult HttpEngine::perform(const HttpRequest& request) {
    m_workers->reapFinished();
    HttpResult result;
    const std::string method = request.method.value_or(std::string());
    if (!method.empty() && !ascii::iequals(method, "GET") && !ascii::iequals(method, "POST")) {
        result.error = "unsupported method";
        return result;
    }

    auto exchange = std::make_shared<RequestExchange>();
    exchange->url = request.url;
    exchange->method = method;
    exchange->body = request.body.value_or(std::string());
    exchange->cookies = request.cookies.value_or(std::string());
    exchange->proxy = request.proxy.value_or(std::string());
    exchange->extraHeaders = request.extraHeaders.value_or(std::string());
    exchange->userName = request.userName.value_or(std::string());
    exchange->password = request.password.value_or(std::string());
    exchange->storeCookies = request.storeCookies;
    const bool ownCookieText = !ascii::trim(exchange->cookies).empty();
    exchange->carryStoreCookies = m_cookies && (!ownCookieText || request.storeCookies);
    if (exchange->carryStoreCookies) exchange->storeCookieLines = m_cookies->netscapeLines();
    const auto limit = std::chrono::seconds(effectiveTimeoutSeconds(request.timeoutSeconds));
    exchange->limitMilliseconds = static_cast<long>(std::chrono::milliseconds(limit).count());
    exchange->maxBodyBytes = m_maxBodyBytes;

    std::thread worker;
    try {
        worker = std::thread([exchange] { runRequestWorker(*exchange); });
    } catch (const std::system_error& e) {
        result.error = e.what();
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool finished = false;
    {
        std::unique_lock lock(exchange->mutex);
        auto ended = [&] { return exchange->finished; };
        if (request.pumpMessages && m_pump) {
            // The limit is one fixed deadline: a steady flow of events must
            // not keep a dead request waiting for ever.
            while (!(finished = ended()) && std::chrono::steady_clock::now() < deadline) {
                lock.unlock();
                m_pump();
                lock.lock();
                exchange->done.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kPumpSlice),
                                          ended);
            }
            finished = ended();
        } else {
            finished = exchange->done.wait_until(lock, deadline, ended);
        }
        if (!finished) exchange->abandoned = true;
    }

    if (!finished) {
        exchange->abort.store(true);
        m_workers->keep(exchange, std::move(worker));
        result.timedOut = true;
        result.error = "timed out";
        return result;
    }
    worker.join();

    RequestReport& report = exchange->report;
    result.error = report.error;
    result.bodyTooLarge = report.bodyTooLarge;
    if (!report.completed) return result;
    result.completed = true;
    result.status = report.status;
    result.body = std::move(report.body);
    if (request.responseHeaders) *request.responseHeaders = report.headerBlock;
    if (request.receivedCookies) *request.receivedCookies = receivedCookieText(report.headerBlock);
    if (request.storeCookies && m_cookies) {
        const std::string host = hostOf(request.url, false);
        for (const ReceivedCookie& cookie : cookiesToStore(report.headerBlock)) {
            m_cookies->storeReceived(host, cookie.name, cookie.data);
        }
    }
    return result;
}

std::string hostOf(const std::string& url, bool withPort) {
    std::size_t start = hostStart(url);
    std::size_t end = url.find('/', start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!withPort) {
        std::size_t colon = host.find(':');
        if (colon != std::string::npos) host.erase(colon);
    }
    return ascii::toLower(host);
}

std::string pathOf(const std::string& url) {
    // The host is looked for where the host rule found it: searched from the
    // start, a short host such as "tt" would be found inside "http" instead.
    std::size_t start = hostStart(url);
    std::string host = hostOf(url, false);
    std::size_t at = ascii::ifind(url, host, start);
    if (at == std::string::npos) at = start;
    std::size_t slash = url.find('/', at);
    return slash == std::string::npos ? std::string("/") : url.substr(slash);
}

int portOf(const std::string& url) {
    std::string host = hostOf(url, true);
    std::size_t colon = host.find(':');
    if (colon == std::string::npos) return url.starts_with("https://") ? 443 : 80;
    // The leading digits after the colon; none gives 0, which the worker takes
    // as the scheme's default port.
    long port = 0;
    for (std::size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
        port = port * 10 + (host[i] - '0');
        if (port > 65535) return -1;
    }
    return static_cast<int>(port);
}

}  // namespace vartelo
