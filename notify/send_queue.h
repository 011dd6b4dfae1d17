#pragma once
// Notices go out from here, on the queue's own thread, so a delivery pass never
// waits for a robot or a mail server. post() only takes the lock to append; a
// full queue drops its oldest notice rather than grow or block. Each channel is
// tried a few times; the last failure of every channel is kept for the page.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notify/channels.h"
#include "notify/notice.h"

namespace vartelo::notify {

struct ChannelFailure {
    std::string reason;
    std::time_t at = 0;
};

struct QueueOptions {
    std::size_t bound = 200;
    int attempts = 3;
    std::chrono::milliseconds retryDelay{5000};  // grows with each attempt
    TransferOptions transfer;
};

class SendQueue {
public:
    // Empty when the channel took the notice, else why not.
    using Sender = std::function<std::string(const ChannelConfig&, const Notice&, const TransferOptions&)>;
    // Told of every failed send (after its last attempt), on the queue's thread.
    using FailureListener = std::function<void(ChannelType, const ChannelFailure&)>;

    explicit SendQueue(QueueOptions options = {}, Sender sender = nullptr,
                       std::function<std::time_t()> clock = nullptr);
    // Abandons what is in flight at once (no transfer outlives the queue).
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    void setChannels(std::vector<ChannelConfig> channels);
    void setCaFile(std::string caFile);
    void setFailureListener(FailureListener listener);
    void post(Notice notice);

    std::map<ChannelType, ChannelFailure> failures() const;
    std::size_t pending() const;
    std::size_t dropped() const { return m_dropped.load(); }
    std::size_t delivered() const { return m_delivered.load(); }
    // Waits until the queue is empty and nothing is being sent (tests, the end).
    bool waitIdle(std::chrono::milliseconds limit);

private:
    void run();
    void sendToAll(const Notice& notice);

    QueueOptions m_options;
    Sender m_sender;
    std::function<std::time_t()> m_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Notice> m_queue;
    std::vector<ChannelConfig> m_channels;
    FailureListener m_onFailure;
    std::map<ChannelType, ChannelFailure> m_failures;
    bool m_busy = false;
    bool m_stop = false;
    std::atomic<bool> m_abort{false};
    std::atomic<std::size_t> m_dropped{0};
    std::atomic<std::size_t> m_delivered{0};
    std::thread m_thread;
};

}  // namespace vartelo::notify
