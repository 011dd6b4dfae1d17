// The time a delivery pass spends on one log line: EventLog hands it to its
// writer thread; the comparison writes and flushes the same line in place, as
// a log without a writer thread would have to for the file to be current.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "health/event_log.h"

namespace {

std::filesystem::path benchDir(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("vartelo-log-bench-" + std::string(name));
    std::filesystem::remove_all(dir);
    return dir;
}

const std::string kLine = "发货：订单 2026121390002，宝贝 腾讯视频VIP月卡，数量 2，买家 tb_moon 77，卡密 2 张";

// A pass writes a few lines per order, in bursts far below the writer's queue;
// between bursts the writer catches up (not timed). Timed per line.
constexpr int kBurst = 100;

void BM_EventLogWrite(benchmark::State& state) {
    const auto dir = benchDir("async");
    {
        vartelo::EventLog log(dir);
        for (auto _ : state) {
            for (int i = 0; i < kBurst; ++i) log.write(vartelo::EventKind::Delivery, kLine);
            state.PauseTiming();
            log.flush();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EventLogWrite);

void BM_FlushedWriteInPlace(benchmark::State& state) {
    const auto dir = benchDir("sync");
    std::filesystem::create_directories(dir);
    std::FILE* file = std::fopen((dir / "sync.log").string().c_str(), "ab");
    for (auto _ : state) {
        for (int i = 0; i < kBurst; ++i) {
            std::fputs(("2026-12-13 23:45:29 [发货] " + kLine + "\n").c_str(), file);
            std::fflush(file);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    std::fclose(file);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FlushedWriteInPlace);

}  // namespace

BENCHMARK_MAIN();
