// Listeners and their subscriptions: told while subscribed, never after, from
// any thread, whichever of the two goes first.

#include "store/subscription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace vartelo {
namespace {

TEST(Subscription, TellsInOrderUntilDropped) {
    Listeners<int> listeners;
    std::vector<int> heard;
    Subscription first = listeners.subscribe([&](const int& n) { heard.push_back(n); });
    Subscription second = listeners.subscribe([&](const int& n) { heard.push_back(n * 10); });
    listeners.tell(1);
    first.reset();
    EXPECT_FALSE(first);
    listeners.tell(2);
    second = Subscription();
    listeners.tell(3);
    EXPECT_EQ(heard, (std::vector<int>{1, 10, 20}));
}

TEST(Subscription, ACallbackMayDropItsOwnSubscription) {
    Listeners<int> listeners;
    int calls = 0;
    Subscription once;
    once = listeners.subscribe([&](const int&) {
        ++calls;
        once.reset();
    });
    listeners.tell(1);
    listeners.tell(2);
    EXPECT_EQ(calls, 1);
}

TEST(Subscription, OutlivesTheListeners) {
    Subscription kept;
    {
        Listeners<int> listeners;
        kept = listeners.subscribe([](const int&) {});
    }
    kept.reset();  // nothing left to leave: no harm
    SUCCEED();
}

// A call in progress on another thread ends before the drop returns, so what
// the callback uses may go right after.
TEST(Subscription, DroppingWaitsForACallInProgress) {
    Listeners<int> listeners;
    std::atomic<bool> inCall{false}, release{false}, finished{false};
    auto subscription = std::make_unique<Subscription>(listeners.subscribe([&](const int&) {
        inCall = true;
        while (!release) std::this_thread::yield();
        finished = true;
    }));
    std::thread teller([&] { listeners.tell(1); });
    while (!inCall) std::this_thread::yield();
    std::thread dropper([&] {
        subscription.reset();
        EXPECT_TRUE(finished.load());
    });
    release = true;
    dropper.join();
    teller.join();
    listeners.tell(2);
    EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace vartelo
