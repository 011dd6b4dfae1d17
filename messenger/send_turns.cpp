#include "messenger/send_turns.h"

#include <algorithm>

namespace vartelo {

SendTurns::Turn::Turn(SendTurns& turns, const Wait& wait) : m_turns(turns) {
    const auto me = std::this_thread::get_id();
    {
        std::lock_guard lock(m_turns.m_mutex);
        if (std::find(m_turns.m_queue.begin(), m_turns.m_queue.end(), me) != m_turns.m_queue.end()) return;
        m_turns.m_queue.push_back(me);
        m_queued = true;
    }
    try {
        for (;;) {
            {
                std::lock_guard lock(m_turns.m_mutex);
                if (!m_turns.m_busy && m_turns.m_queue.front() == me) {
                    m_turns.m_busy = true;
                    m_granted = true;
                    return;
                }
            }
            wait(pollInterval);
        }
    } catch (...) {
        leave();
        throw;
    }
}

void SendTurns::Turn::leave() {
    const auto me = std::this_thread::get_id();
    std::lock_guard lock(m_turns.m_mutex);
    if (m_granted) m_turns.m_busy = false;
    auto it = std::find(m_turns.m_queue.begin(), m_turns.m_queue.end(), me);
    if (it != m_turns.m_queue.end()) m_turns.m_queue.erase(it);
    m_queued = false;
    m_granted = false;
}

SendTurns::Turn::~Turn() {
    if (m_queued) leave();
}

}  // namespace vartelo
