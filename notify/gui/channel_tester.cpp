#include "notify/gui/channel_tester.h"

namespace vartelo::notify {

ChannelTester::ChannelTester(Done done) : m_done(std::move(done)), m_thread([this] { run(); }) {}

ChannelTester::~ChannelTester() {
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
        m_jobs.clear();
    }
    m_abort = true;
    m_wake.notify_all();
    m_thread.join();
}

bool ChannelTester::start(const ChannelConfig& channel, const Notice& notice, TransferOptions options) {
    {
        std::lock_guard guard(m_lock);
        if (m_stop || !m_busy.insert(channel.type).second) return false;
        options.abort = &m_abort;
        m_jobs.push_back(Job{channel, notice, std::move(options)});
    }
    m_wake.notify_one();
    return true;
}

void ChannelTester::run() {
    std::unique_lock guard(m_lock);
    while (true) {
        m_wake.wait(guard, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop) return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        guard.unlock();
        const std::string reason = deliver(job.channel, job.notice, job.options);
        guard.lock();
        m_busy.erase(job.channel.type);
        if (m_stop) return;
        guard.unlock();
        m_done(job.channel.type, reason);
        guard.lock();
    }
}

}  // namespace vartelo::notify
