// market-sim: the stand-in Taobao marketplace on 127.0.0.1.
//
//   market-sim [--port N] [--orders FILE] [--auto-login] [--page-layout trades|items|flat]
//
// With --port 0 (the default) a free port is picked; the bound port is printed
// alone on the first line of standard output. SIGINT or SIGTERM ends it.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tools/market-sim/sim_server.h"

namespace {

using vartelo::marketsim::SimOrder;

int usage() {
    std::cerr << "usage: market-sim [--port N] [--orders FILE] [--auto-login] [--page-layout trades|items|flat]\n";
    return 2;
}

bool loadOrders(const std::string& path, vartelo::marketsim::SimState& state) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return false;
    std::vector<SimOrder> orders;
    for (const auto& item : list) {
        if (!item.is_object()) return false;
        orders.push_back(vartelo::marketsim::orderFromJson(item));
    }
    state.addOrders(orders);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string ordersFile;
    vartelo::marketsim::SimOptions options;
    vartelo::marketsim::PageLayout layout = vartelo::marketsim::PageLayout::Trades;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            std::string value = argv[++i];
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) return usage();
        } else if (arg == "--orders" && i + 1 < argc) {
            ordersFile = argv[++i];
        } else if (arg == "--auto-login") {
            options.autoLogin = true;
        } else if (arg == "--page-layout" && i + 1 < argc) {
            std::optional<vartelo::marketsim::PageLayout> chosen = vartelo::marketsim::layoutFromName(argv[++i]);
            if (!chosen) return usage();
            layout = *chosen;
        } else {
            return usage();
        }
    }

    // The signals are taken by one thread with sigwait; block them before the
    // server starts its own threads, which inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    vartelo::marketsim::SimState state;
    state.setLayout(layout);
    if (!ordersFile.empty() && !loadOrders(ordersFile, state)) {
        std::cerr << "market-sim: cannot read orders from " << ordersFile << "\n";
        return 1;
    }
    vartelo::marketsim::SimServer server(state, options);
    int bound = server.bind(port);
    if (bound <= 0) {
        std::cerr << "market-sim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << bound << std::endl;

    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        // A stop that lands before the server is listening is lost; repeat it
        // until run() has returned.
        while (!finished.load()) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    bool served = server.run();
    finished.store(true);
    // run() also ends when listening fails; wake the stopper so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return served ? 0 : 1;
}
