#pragma once
// The 测试 buttons' sends, one after another on one thread that lives as long
// as its page, so that clicks never add threads; a hanging robot holds up only
// the tests behind it, up to its time-out.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "notify/channels.h"
#include "notify/notice.h"

namespace vartelo::notify {

class ChannelTester {
public:
    // Called on the tester's thread with the channel and why it failed (empty: taken).
    using Done = std::function<void(ChannelType, const std::string&)>;

    explicit ChannelTester(Done done);
    // Stops the send under way at once and drops the tests still waiting.
    ~ChannelTester();
    ChannelTester(const ChannelTester&) = delete;
    ChannelTester& operator=(const ChannelTester&) = delete;

    // False when a test of that channel is already waiting or under way: a
    // second click adds nothing.
    bool start(const ChannelConfig& channel, const Notice& notice, TransferOptions options);

private:
    struct Job {
        ChannelConfig channel;
        Notice notice;
        TransferOptions options;
    };
    void run();

    Done m_done;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::set<ChannelType> m_busy;  // waiting or under way
    bool m_stop = false;
    std::atomic<bool> m_abort{false};
    std::thread m_thread;  // last: it starts with everything above in place
};

}  // namespace vartelo::notify
