#pragma once
// The messenger bridge's delay as the program needs it: on the user-interface
// thread the window keeps painting and timers and queued calls keep running
// while the bridge waits; elsewhere the calling thread just sleeps.

#include <chrono>
#include <functional>

namespace vartelo {

void uiAwareDelay(std::chrono::milliseconds duration);

std::function<void(std::chrono::milliseconds)> makeUiAwareDelay();

}  // namespace vartelo
