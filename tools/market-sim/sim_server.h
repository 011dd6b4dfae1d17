#pragma once
// The stand-in marketplace's HTTP server: login, logistics and rating hosts in
// one, plus the admin API under /__sim/. It listens on 127.0.0.1 only.

#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "tools/market-sim/sim_state.h"

namespace vartelo::marketsim {

struct SimOptions {
    // GET / opens a session at once, as a seller whose session is still valid.
    bool autoLogin = false;
    // The longest a "hang" failure holds its answer.
    std::chrono::seconds hangCap{120};
};

// An order of the admin API's JSON (`POST /__sim/orders`, `--orders FILE`):
// texts verbatim, numbers as written; "option" optional, "refundRequested" a boolean.
SimOrder orderFromJson(const nlohmann::json& object);

class SimServer {
public:
    SimServer(SimState& state, SimOptions options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds 127.0.0.1:port (0: a free port); the bound port, or -1.
    int bind(int port);
    // Serves until stop(); false when it could not serve.
    bool run();
    // Safe from any thread; lets hanging answers go first.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vartelo::marketsim
