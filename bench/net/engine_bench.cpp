// Requests per second of sequential httpRequest GETs to market-sim, against a
// plain libcurl loop over the same address in the same run. Both open a fresh
// handle and connection per request, so the difference is the engine's own
// cost: its worker thread, the wait and the header composition. The goal is a
// ratio of at most 1.5.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <iostream>
#include <map>

#include "net/http_engine.h"
#include "tools/market-sim/sim_process.h"

namespace {

using vartelo::marketsim::SimProcess;

SimProcess* g_sim = nullptr;

std::string benchUrl() { return g_sim->url("/user/order_list_new.htm"); }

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

void bareCurlGet(benchmark::State& state) {
    const std::string url = benchUrl();
    for (auto _ : state) {
        std::string body;
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        CURLcode code = curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        if (code != CURLE_OK || body.empty()) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(bareCurlGet)->UseRealTime()->MinTime(2.0);
BENCHMARK(engineGet)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's time per request to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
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
    auto engine = reporter.times.find("engineGet/min_time:2.000/real_time");
    auto bare = reporter.times.find("bareCurlGet/min_time:2.000/real_time");
    if (engine != reporter.times.end() && bare != reporter.times.end() && bare->second > 0) {
        double ratio = engine->second / bare->second;
        std::cout << "engine/bare time per request: " << ratio << " (goal <= 1.5)\n";
    }
    g_sim = nullptr;
    curl_global_cleanup();
    return 0;
}
