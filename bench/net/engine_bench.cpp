// Requests per second of sequential httpRequest GETs to market-sim, against a
// plain libcurl loop over the same address in the same run. Both open a fresh
// handle and connection per request, so the difference is the engine's own
// cost: handing the request to its worker thread, the wait and the header
// composition. The goal is a ratio of at most 1.3.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "net/http_engine.h"
#include "tools/market-sim/sim_process.h"

namespace {

using vartelo::marketsim::SimProcess;

SimProcess* g_sim = nullptr;

std::string benchUrl() {
    return g_sim->url("/user/order_list_new.htm");
}

void engineGet(benchmark::State& state) {
    vartelo::HttpEngine engine;
    const std::string url = benchUrl();
    for (auto _ : state) {
        std::string body = engine.httpRequest({url});
        if (body.empty()) {
            state.SkipWithError("empty answer");
            break;
        }
        benchmark::DoNotOptimize(body);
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
    CURLcode code = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    benchmark::DoNotOptimize(body);
    return code == CURLE_OK && !body.empty();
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
// load of the machine; the ratios are kept as counters.
void interleaved(benchmark::State& state) {
    vartelo::HttpEngine engine;
    const std::string url = benchUrl();
    using Clock = std::chrono::steady_clock;
    Clock::duration bare{}, bareOnThread{}, viaEngine{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        bool ok = bareGet(url);
        auto t1 = Clock::now();
        ok = bareGetOnThread(url) && ok;
        auto t2 = Clock::now();
        ok = !engine.httpRequest({url}).empty() && ok;
        auto t3 = Clock::now();
        if (!ok) {
            state.SkipWithError("transfer failed");
            break;
        }
        bare += t1 - t0;
        bareOnThread += t2 - t1;
        viaEngine += t3 - t2;
    }
    auto micros = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["bare_us"] = micros(bare);
    state.counters["bareOnThread_us"] = micros(bareOnThread);
    state.counters["engine_us"] = micros(viaEngine);
    state.counters["engine_per_bare"] = micros(viaEngine) / micros(bare);
    state.counters["thread_per_bare"] = micros(bareOnThread) / micros(bare);
}

BENCHMARK(bareCurlGet)->UseRealTime()->MinTime(2.0);
BENCHMARK(engineGet)->UseRealTime()->MinTime(2.0);
BENCHMARK(interleaved)->UseRealTime()->MinTime(3.0);

// Keeps each benchmark's time per request to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto ratio = run.counters.find("engine_per_bare");
            if (ratio != run.counters.end()) {
                std::cout << "engine/bare time per request, taken in turn: " << ratio->second.value
                          << " (goal <= 1.3); a bare request on its own thread: "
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
