// A problem beginning and clearing, as a pass reports it: bare, and with the
// notifier posting to a queue whose channel never answers (a listening socket
// that is never accepted from). The ratio of the two is the cost a pass pays.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "health/health_monitor.h"
#include "notify/health_notifier.h"
#include "notify/send_queue.h"

namespace {

using namespace vartelo;

void report(HealthMonitor& health, long i) {
    std::string item = "item" + std::to_string(i % 50);
    health.begin(ProblemKind::StockLow, item, "库存预警：" + item);
    health.clear(ProblemKind::StockLow, item);
}

void BM_ReportBare(benchmark::State& state) {
    HealthMonitor health;
    long i = 0;
    for (auto _ : state) report(health, i++);
}
BENCHMARK(BM_ReportBare);

void BM_ReportWithHangingChannel(benchmark::State& state) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener, 1);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    {
        HealthMonitor health;
        notify::QueueOptions options;
        options.transfer.timeoutSeconds = 600;
        notify::SendQueue queue(options);
        queue.setChannels(
            {{notify::ChannelType::Webhook, "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", "", {}}});
        notify::PolicySettings settings;
        settings.capPerHour = 1000000;
        settings.summaryAt = -1;
        notify::HealthNotifier notifier(health, queue, nullptr, settings);
        long i = 0;
        for (auto _ : state) report(health, i++);
        state.counters["queued"] = static_cast<double>(queue.pending());
    }
    close(listener);
}
BENCHMARK(BM_ReportWithHangingChannel);

}  // namespace

BENCHMARK_MAIN();
