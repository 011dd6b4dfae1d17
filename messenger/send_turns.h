#pragma once
// Keeps sends apart. A send on the user-interface thread waits through a delay
// that keeps handling events, so another send can begin on the same thread while
// the first one is still below it on the stack; that one cannot wait for its turn
// (the turn it waits for can only end after it returns), so it is refused.
// Sends from different threads take their turns in the order they asked.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vartelo {

class SendTurns {
public:
    using Wait = std::function<void(std::chrono::milliseconds)>;

    // Holds the turn for its lifetime when granted() is true.
    class Turn {
    public:
        // Between checks it calls wait(pollInterval), which may handle events.
        Turn(SendTurns& turns, const Wait& wait);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool granted() const { return m_granted; }

    private:
        void leave();

        SendTurns& m_turns;
        bool m_granted = false;
        bool m_queued = false;
    };

    static constexpr std::chrono::milliseconds pollInterval{20};

private:
    std::mutex m_mutex;
    std::deque<std::thread::id> m_queue;  // waiting threads, then the holder at the front
    bool m_busy = false;
};

}  // namespace vartelo
