#include "notify/send_queue.h"

namespace vartelo::notify {

SendQueue::SendQueue(QueueOptions options, Sender sender, std::function<std::time_t()> clock)
    : m_options(std::move(options)),
      m_sender(sender ? std::move(sender) : Sender(deliver)),
      m_clock(clock ? std::move(clock) : [] { return std::time(nullptr); }) {
    m_options.transfer.abort = &m_abort;
    m_thread = std::thread([this] { run(); });
}

SendQueue::~SendQueue() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_abort = true;
    m_wake.notify_all();
    m_thread.join();
}

void SendQueue::setChannels(std::vector<ChannelConfig> channels) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_channels = std::move(channels);
}

void SendQueue::setCaFile(std::string caFile) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_options.transfer.caFile = std::move(caFile);
}

void SendQueue::setFailureListener(FailureListener listener) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onFailure = std::move(listener);
}

void SendQueue::post(Notice notice) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.size() >= std::max<std::size_t>(1, m_options.bound)) {
            m_queue.pop_front();
            ++m_dropped;
        }
        m_queue.push_back(std::move(notice));
    }
    m_wake.notify_one();
}

std::map<ChannelType, ChannelFailure> SendQueue::failures() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failures;
}

std::size_t SendQueue::pending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size() + (m_busy ? 1 : 0);
}

bool SendQueue::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_idle.wait_for(guard, limit, [this] { return m_queue.empty() && !m_busy; });
}

void SendQueue::run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (true) {
        m_wake.wait(guard, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        Notice notice = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        guard.unlock();
        sendToAll(notice);
        guard.lock();
        m_busy = false;
        if (m_queue.empty()) m_idle.notify_all();
    }
}

void SendQueue::sendToAll(const Notice& notice) {
    std::vector<ChannelConfig> channels;
    FailureListener onFailure;
    TransferOptions transfer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        channels = m_channels;
        transfer = m_options.transfer;
        onFailure = m_onFailure;
    }
    for (const ChannelConfig& channel : channels) {
        std::string reason;
        for (int attempt = 1; attempt <= std::max(1, m_options.attempts); ++attempt) {
            reason = m_sender(channel, notice, transfer);
            if (reason.empty() || m_abort) break;
            if (attempt < m_options.attempts) {
                std::unique_lock<std::mutex> guard(m_lock);
                if (m_wake.wait_for(guard, m_options.retryDelay * attempt, [this] { return m_stop; })) return;
            }
        }
        if (m_abort) return;
        ChannelFailure failure{masked(reason, secretsOf(channel)), m_clock()};
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (reason.empty()) {
                ++m_delivered;
                m_failures.erase(channel.type);
                continue;
            }
            m_failures[channel.type] = failure;
        }
        if (onFailure) onFailure(channel.type, failure);
    }
}

}  // namespace vartelo::notify
