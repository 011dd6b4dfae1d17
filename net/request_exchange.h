#pragma once
// RequestExchange: what one httpRequest call hands to its worker thread and
// reads back. The worker holds it through a shared_ptr, so a worker that is
// still winding down after its caller gave up never touches freed memory; the
// caller marks the exchange abandoned, and the worker's late report is then
// dropped instead of written.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vartelo {

struct RequestReport {
    bool completed = false;
    std::string headerBlock;  // the final answer's raw header lines, CR LF separated
    std::string body;
    long status = 0;
    std::string finalUrl;  // the address of the final answer, after redirects
    std::string error;     // libcurl's word for a failed transfer, empty when it went through
    bool bodyTooLarge = false;
};

struct RequestExchange {
    // Request fields: written before the worker starts, then only read.
    std::string url;
    std::string method;
    std::string body;
    std::string cookies;
    std::string proxy;
    std::string extraHeaders;
    std::string userName;
    std::string password;
    bool storeCookies = false;
    // The store's cookies, given to the request's own cookie engine when the
    // request carries them (no cookie text of its own, or storeCookies).
    bool carryStoreCookies = false;
    std::vector<std::string> storeCookieLines;
    long limitMilliseconds = 0;
    // The most body bytes the answer may bring; more fails the transfer.
    std::size_t maxBodyBytes = 0;

    // Set by the caller at the time-out; libcurl's progress and data callbacks
    // read it and abort the transfer.
    std::atomic<bool> abort{false};

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;   // guarded by mutex
    bool abandoned = false;  // guarded by mutex
    RequestReport report;    // guarded by mutex; written only when not abandoned
};

// The header text sent with the request: `extraHeaders` unchanged, then the
// Accept, Referer and Accept-Language lines each when its key is absent
// (ignoring case), then for a POST with a body the Content-Type line (unless
// present) and the Content-Length line.
std::string composeHeaderText(const std::string& url, const std::string& method, const std::string& body,
                              const std::string& extraHeaders);

// Runs the transfer and files the report. Runs on the worker thread.
void runRequestWorker(RequestExchange& exchange);

}  // namespace vartelo
