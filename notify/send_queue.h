#pragma once
// Notices go out from here, each channel on a thread of its own, so a delivery
// pass never waits for a robot or a mail server and a channel that hangs or
// fails delays only itself. post() only takes the lock to append; a channel's
// full queue drops its oldest notice rather than grow or block. Each channel
// tries a notice a few times; its last failure is kept for the page. What a
// channel has not sent when the queue ends can be kept for the next start.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notify/channels.h"
#include "notify/notice.h"
#include "store/clock.h"
#include "store/subscription.h"

namespace vartelo::notify {

struct ChannelFailure {
    std::string reason;
    std::time_t at = 0;
};

struct QueueOptions {
    std::size_t bound = 200;  // per channel
    int attempts = 3;
    std::chrono::milliseconds retryDelay{5000};  // grows with each attempt
    TransferOptions transfer;
    // Where notices unsent at the end wait for the next start; empty: nowhere.
    std::filesystem::path keepFile;
    // A kept notice older than this is not worth sending any more.
    std::chrono::seconds keptFor{std::chrono::hours(24)};
};

class SendQueue {
public:
    // Empty when the channel took the notice, else why not.
    using Sender = std::function<std::string(const ChannelConfig&, const Notice&, const TransferOptions&)>;
    // Told of every failed send (after its last attempt), on the channel's thread.
    using FailureListener = std::function<void(ChannelType, const ChannelFailure&)>;

    explicit SendQueue(QueueOptions options = {}, Sender sender = nullptr, const Clock& clock = systemClock());
    // Abandons what is in flight at once (no transfer outlives the queue) and
    // keeps what is unsent in options.keepFile.
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // A channel no longer listed stops, and its unsent notices are dropped.
    void setChannels(std::vector<ChannelConfig> channels);
    void setCaFile(std::string caFile);
    [[nodiscard]] Subscription onFailure(FailureListener listener);
    void post(Notice notice);
    // Sends what an earlier run kept, to those of its channels still set.
    void resumeKept();

    std::map<ChannelType, ChannelFailure> failures() const;
    std::size_t pending() const;
    std::size_t dropped() const { return m_dropped.load(); }
    // Notices channels took (one notice taken by two channels counts twice).
    std::size_t delivered() const { return m_delivered.load(); }
    // Waits until every channel's queue is empty and nothing is being sent.
    bool waitIdle(std::chrono::milliseconds limit);

private:
    struct Lane {
        ChannelConfig channel;
        std::deque<Notice> queue;
        std::optional<Notice> inFlight;
        bool stop = false;
        std::atomic<bool> abort{false};
        std::condition_variable wake;
        std::thread thread;
    };

    void run(Lane& lane);
    // Empty when sent; nullopt when the queue stopped meanwhile.
    std::optional<std::string> send(Lane& lane, const Notice& notice);
    void append(Lane& lane, Notice notice);
    bool idle() const;

    QueueOptions m_options;
    Sender m_sender;
    const Clock& m_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::map<ChannelType, std::unique_ptr<Lane>> m_lanes;
    Listeners<ChannelType, ChannelFailure> m_failureListeners;
    int m_telling = 0;  // failures being told, outside the lock
    std::map<ChannelType, ChannelFailure> m_failures;
    std::atomic<std::size_t> m_dropped{0};
    std::atomic<std::size_t> m_delivered{0};
};

}  // namespace vartelo::notify
