// Reports problems the way a delivery pass does and lets the notifications
// carry them to a webhook read from standard input (an address can carry a
// key, so it stays off the command line). Exits 0 when every notice was
// taken, 1 otherwise, with the channel's last failure on standard error.

#include <chrono>
#include <iostream>
#include <string>

#include "health/health_monitor.h"
#include "notify/health_notifier.h"
#include "notify/send_queue.h"

int main() {
    using namespace vartelo;
    std::string webhook;
    std::getline(std::cin, webhook);
    if (webhook.empty()) {
        std::cerr << "notify-demo: no webhook address on standard input\n";
        return 2;
    }

    HealthMonitor health;
    notify::SendQueue queue;
    queue.setChannels({{notify::ChannelType::Webhook, webhook, "", {}}});
    notify::PolicySettings settings;
    settings.summaryAt = -1;
    notify::HealthNotifier notifier(health, queue, nullptr, settings);

    auto started = std::chrono::steady_clock::now();
    health.begin(ProblemKind::StockShort, "网易一卡通—50元", "库存不足：网易一卡通—50元");
    health.clear(ProblemKind::StockShort, "网易一卡通—50元");
    auto reported = std::chrono::steady_clock::now() - started;

    bool idle = queue.waitIdle(std::chrono::seconds(30));
    auto failures = queue.failures();
    std::cout << "reported in " << std::chrono::duration_cast<std::chrono::microseconds>(reported).count()
              << " us; notices delivered: " << queue.delivered() << "\n";
    if (!idle || !failures.empty()) {
        for (const auto& [type, failure] : failures) std::cerr << "notify-demo: " << failure.reason << "\n";
        return 1;
    }
    return 0;
}
