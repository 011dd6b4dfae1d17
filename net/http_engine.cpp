// The caller side of a request: hands the exchange to a worker thread, waits up
// to the time-out, and turns the worker's report into the result and the
// out-parameters. A worker still running at the time-out is told to abort; its
// report is never read, and the engine's end waits for it.

#include "net/http_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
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

// The threads that run transfers. A thread is made only when no idle one is
// waiting, and stays for the next request: a program that sends its requests
// one after another keeps one or two threads, and starting a thread is no
// longer part of every request's cost. A transfer abandoned at its time-out
// goes on occupying its thread until it has noticed the abort; new requests
// meanwhile get another thread, so a time-out never delays them.
class HttpEngine::Workers {
public:
    ~Workers() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (const auto& exchange : m_running) exchange->abort.store(true);
            threads.swap(m_threads);
        }
        m_work.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    // False with the reason when no thread could be had.
    bool run(const std::shared_ptr<RequestExchange>& exchange, std::string& error) {
        std::unique_lock lock(m_mutex);
        m_queue.push_back(exchange);
        if (m_idle >= m_queue.size()) {
            lock.unlock();
            m_work.notify_one();
            return true;
        }
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error& e) {
            m_queue.pop_back();
            error = e.what();
            return false;
        }
        return true;
    }

private:
    void serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            --m_idle;
            if (m_stopping) return;
            std::shared_ptr<RequestExchange> exchange = std::move(m_queue.front());
            m_queue.pop_front();
            m_running.insert(exchange);
            lock.unlock();
            runRequestWorker(*exchange);
            lock.lock();
            m_running.erase(exchange);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<std::shared_ptr<RequestExchange>> m_queue;  // guarded by m_mutex
    std::set<std::shared_ptr<RequestExchange>> m_running;  // guarded by m_mutex
    std::vector<std::thread> m_threads;                    // guarded by m_mutex
    std::size_t m_idle = 0;                                // threads waiting for work; guarded by m_mutex
    bool m_stopping = false;                               // guarded by m_mutex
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

    if (!m_workers->run(exchange, result.error)) return result;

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
        // Its thread winds the transfer down and takes the next request.
        exchange->abort.store(true);
        result.timedOut = true;
        result.error = "timed out";
        return result;
    }

    RequestReport& report = exchange->report;
    result.error = report.error;
    result.bodyTooLarge = report.bodyTooLarge;
    if (!report.completed) return result;
    result.completed = true;
    result.status = report.status;
    result.finalUrl = report.finalUrl;
    result.body = std::move(report.body);
    if (request.responseHeaders) *request.responseHeaders = report.headerBlock;
    if (request.receivedCookies) *request.receivedCookies = receivedCookieText(report.headerBlock);
    if (m_cookies) {
        // Kept as a browser keeps what a site sets: a session or form token
        // the marketplace renews on a list or a shipment answer must reach
        // the next request. Host and default path are the final answer's,
        // so a redirect elsewhere cannot plant cookies for the first host.
        const std::string& answeredUrl = report.finalUrl.empty() ? request.url : report.finalUrl;
        const std::string host = hostOf(answeredUrl, false);
        const std::string defaultPath = defaultCookiePath(pathOf(answeredUrl));
        for (const ReceivedCookie& cookie : cookiesToStore(report.headerBlock)) {
            m_cookies->storeReceived(host, cookie.name, cookie.data, defaultPath);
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
