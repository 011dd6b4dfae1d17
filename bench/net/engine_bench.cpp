// Requests per second of sequential httpRequest GETs to market-sim, against a
// plain libcurl loop over the same address in the same run. Both open a fresh
// handle and connection per request, so the difference is the engine's own
// cost: handing the request to its worker thread, the wait and the header
// composition. The goal is a ratio of at most 1.3.
//
// Both carry the same logged-in session's cookies and fetch the pending list
// itself: without them market-sim sends the request on to its login page, and
// a redirect chain would be timed instead of one answer.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "net/http_engine.h"
#include "tools/market-sim/sim_process.h"

namespace {

using vartelo::marketsim::SimProcess;

SimProcess* g_sim = nullptr;
std::string g_sessionCookies;  // "cookie2=...; _tb_token_=..."

std::string benchUrl() {
    return g_sim->url("/user/order_list_new.htm");
}

// The pending list answered as such: 200 from the address asked, not the
// login page at the end of a redirect.
bool engineGetOnce(vartelo::HttpEngine& engine, const std::string& url) {
    vartelo::HttpRequest request{url};
    request.cookies = g_sessionCookies;
    vartelo::HttpResult result = engine.perform(request);
    benchmark::DoNotOptimize(result.body);
    return result.completed && result.status == 200 && result.finalUrl == url && !result.body.empty();
}

void engineGet(benchmark::State& state) {
    vartelo::HttpEngine engine;
    const std::string url = benchUrl();
    for (auto _ : state) {
        if (!engineGetOnce(engine, url)) {
            state.SkipWithError("no pending list");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

bool bareGet(const std::string& url) {
    std::string body;
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_COOKIE, g_sessionCookies.c_str());
    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    benchmark::DoNotOptimize(body);
    return code == CURLE_OK && status == 200 && !body.empty();
}

void bareCurlGet(benchmark::State& state) {
    const std::string url = benchUrl();
    for (auto _ : state) {
        if (!bareGet(url)) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

bool bareGetOnThread(const std::string& url) {
    bool ok = false;
    std::thread worker([&] { ok = bareGet(url); });
    worker.join();
    return ok;
}

// The three kinds of request taken in turn, so that all of them meet the same
// load of the machine; the ratios are kept as counters. With rotated (the
// argument 1) each kind takes each place in turn: the request right after the
// thread of a bare request on its own thread pays for that thread's end, which
// in the fixed order (argument 0, as first measured) always falls on the engine.
void interleaved(benchmark::State& state) {
    vartelo::HttpEngine engine;
    const std::string url = benchUrl();
    const bool rotated = state.range(0) != 0;
    using Clock = std::chrono::steady_clock;
    enum Kind { Bare, BareOnThread, ViaEngine };
    Clock::duration spent[3]{};
    auto run = [&](Kind kind) {
        const auto start = Clock::now();
        const bool ok = kind == Bare           ? bareGet(url)
                        : kind == BareOnThread ? bareGetOnThread(url)
                                               : engineGetOnce(engine, url);
        spent[kind] += Clock::now() - start;
        return ok;
    };
    static constexpr Kind kOrders[3][3] = {
        {Bare, BareOnThread, ViaEngine}, {BareOnThread, ViaEngine, Bare}, {ViaEngine, Bare, BareOnThread}};
    std::size_t turn = 0;
    for (auto _ : state) {
        const Kind* order = kOrders[rotated ? turn++ % 3 : 0];
        bool ok = run(order[0]);
        ok = run(order[1]) && ok;
        ok = run(order[2]) && ok;
        if (!ok) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    auto micros = [&](Kind kind) {
        return std::chrono::duration<double, std::micro>(spent[kind]).count() / static_cast<double>(state.iterations());
    };
    state.counters["bare_us"] = micros(Bare);
    state.counters["bareOnThread_us"] = micros(BareOnThread);
    state.counters["engine_us"] = micros(ViaEngine);
    state.counters["engine_per_bare"] = micros(ViaEngine) / micros(Bare);
    state.counters["thread_per_bare"] = micros(BareOnThread) / micros(Bare);
}

BENCHMARK(bareCurlGet)->UseRealTime()->MinTime(2.0);
BENCHMARK(engineGet)->UseRealTime()->MinTime(2.0);
BENCHMARK(interleaved)->ArgName("rotated")->Arg(0)->Arg(1)->UseRealTime()->MinTime(3.0);

// Keeps each benchmark's time per request to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto ratio = run.counters.find("engine_per_bare");
            if (ratio != run.counters.end()) {
                std::cout << "engine/bare time per request, taken in turn"
                          << (run.benchmark_name().find("rotated:1") != std::string::npos ? ", order rotated: "
                                                                                          : ", fixed order: ")
                          << ratio->second.value << " (goal <= 1.3); a bare request on its own thread: "
                          << run.counters.at("thread_per_bare").value << "\n";
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    SimProcess sim;
    if (!sim.started()) {
        std::cerr << "market-sim did not start: " << SimProcess::defaultBinary() << "\n";
        return 1;
    }
    g_sim = &sim;
    // A list of a realistic length: the answer's size is part of every request.
    std::vector<vartelo::marketsim::SimOrder> orders;
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(880000 + i);
        orders.push_back({n, "id" + n, "点卡" + std::to_string(i % 3), "12.50", "1", "买家" + std::to_string(i)});
    }
    const auto [cookie2, token] = sim.openSession();
    if (cookie2.empty() || !sim.addOrders(orders)) {
        std::cerr << "market-sim gave no session or took no orders\n";
        return 1;
    }
    g_sessionCookies = "cookie2=" + cookie2 + "; _tb_token_=" + token;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto time = [&](const char* name) {
        auto it = reporter.times.find(std::string(name) + "/min_time:2.000/real_time");
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    if (time("bareCurlGet") > 0 && time("engineGet") > 0) {
        std::cout << "engine/bare time per request, run apart: " << time("engineGet") / time("bareCurlGet")
                  << " (goal <= 1.3)\n";
    }
    g_sim = nullptr;
    curl_global_cleanup();
    return 0;
}
