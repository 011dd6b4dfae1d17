/*
 * Delivers notices through one Lane per channel, each drained by its own thread in run(). post()
 * copies a notice into every lane under m_lock. run() moves the front notice into inFlight and
 * calls send() outside the lock, and send() retries through m_sender. run() then records a success
 * or failure and tells failure listeners with m_telling raised, so waitIdle() cannot return before
 * the listeners have been told. The destructor and setChannels stop a lane by setting stop and
 * abort: stop ends the waits, and abort reaches the transfer through TransferOptions.
 */
#include "notify/send_queue.h"

#include <algorithm>

#include "notify/kept_notices.h"

namespace vartelo::notify {

SendQueue::SendQueue(QueueOptions options, Sender sender, const Clock& clock)
    : m_options(std::move(options)), m_sender(sender ? std::move(sender) : Sender(deliver)), m_clock(clock) {}

SendQueue::~SendQueue() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // stop wakes a lane waiting for work or a retry delay, and abort cuts short a transfer
        // already in progress. Both are set before any join, so every thread can exit.
        for (auto& [type, lane] : m_lanes) {
            lane->stop = true;
            lane->abort = true;
            lane->wake.notify_all();
        }
    }
    std::vector<KeptNotice> unsent;
    for (auto& [type, lane] : m_lanes) {
        // This join runs after the lock is released, because run() has to reacquire m_lock to
        // return.
        lane->thread.join();
        // The lane's thread is gone: what it held is read without the lock.
        if (lane->inFlight) unsent.push_back({type, std::move(*lane->inFlight)});
        for (Notice& n : lane->queue) unsent.push_back({type, std::move(n)});
    }
    if (!m_options.keepFile.empty()) keepNotices(m_options.keepFile, unsent);
}

void SendQueue::setChannels(std::vector<ChannelConfig> channels) {
    std::vector<std::unique_ptr<Lane>> retired;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_lanes.begin(); it != m_lanes.end();) {
            const bool kept = std::any_of(channels.begin(), channels.end(),
                                          [&](const ChannelConfig& c) { return c.type == it->first; });
            if (kept) {
                ++it;
                continue;
            }
            it->second->stop = true;
            it->second->abort = true;
            it->second->wake.notify_all();
            retired.push_back(std::move(it->second));
            it = m_lanes.erase(it);
        }
        for (ChannelConfig& channel : channels) {
            // operator[] creates an empty entry for a new channel. An existing lane only gets the
            // new config, which send() copies at the start of its next notice.
            auto& lane = m_lanes[channel.type];
            if (lane) {
                lane->channel = std::move(channel);
                continue;
            }
            lane = std::make_unique<Lane>();
            lane->channel = std::move(channel);
            // The thread keeps a raw pointer. This holds because the unique_ptr keeps the Lane at
            // a fixed address while the map changes.
            Lane* raw = lane.get();
            lane->thread = std::thread([this, raw] { run(*raw); });
        }
    }
    // Joined outside the lock: a lane ending its transfer may still report.
    for (auto& lane : retired) lane->thread.join();
    // Removing lanes can leave the queue idle, so waiters are woken.
    m_idle.notify_all();
}

void SendQueue::setCaFile(std::string caFile) {
    std::lock_guard<std::mutex> guard(m_lock);
    // This applies from the next notice a lane starts. A send already under way keeps its copy.
    m_options.transfer.caFile = std::move(caFile);
}

Subscription SendQueue::onFailure(FailureListener listener) {
    return m_failureListeners.subscribe(std::move(listener));
}

void SendQueue::append(Lane& lane, Notice notice) {
    // The caller holds m_lock. A bound of 0 is treated as 1, so a full lane drops its oldest
    // notice and keeps the newest.
    if (lane.queue.size() >= std::max<std::size_t>(1, m_options.bound)) {
        lane.queue.pop_front();
        ++m_dropped;
    }
    lane.queue.push_back(std::move(notice));
    lane.wake.notify_one();
}

void SendQueue::post(Notice notice) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Each lane gets its own copy. With no lanes, the notice goes nowhere.
    for (auto& [type, lane] : m_lanes) append(*lane, notice);
}

void SendQueue::resumeKept() {
    if (m_options.keepFile.empty()) return;
    std::vector<KeptNotice> kept = takeKeptNotices(m_options.keepFile);
    // For example, with keptFor at 24 hours, a notice stamped 25 hours ago is skipped. Notices for
    // channels that are not currently set are dropped as well.
    const std::time_t oldest = m_clock.now() - static_cast<std::time_t>(m_options.keptFor.count());
    std::lock_guard<std::mutex> guard(m_lock);
    for (KeptNotice& k : kept) {
        if (k.notice.at < oldest) continue;
        auto lane = m_lanes.find(k.channel);
        if (lane != m_lanes.end()) append(*lane->second, std::move(k.notice));
    }
}

std::map<ChannelType, ChannelFailure> SendQueue::failures() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failures;
}

std::size_t SendQueue::pending() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::size_t n = 0;
    // The notice being sent counts as pending too.
    for (const auto& [type, lane] : m_lanes) n += lane->queue.size() + (lane->inFlight ? 1 : 0);
    return n;
}

bool SendQueue::idle() const {
    // The caller must hold m_lock.
    return m_telling == 0 && std::all_of(m_lanes.begin(), m_lanes.end(), [](const auto& entry) {
               return entry.second->queue.empty() && !entry.second->inFlight;
           });
}

bool SendQueue::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_idle.wait_for(guard, limit, [this] { return idle(); });
}

void SendQueue::run(Lane& lane) {
    std::unique_lock<std::mutex> guard(m_lock);
    while (true) {
        // stop is checked first, so a stopping lane leaves its queue untouched for the destructor
        // to keep.
        lane.wake.wait(guard, [&lane] { return lane.stop || !lane.queue.empty(); });
        if (lane.stop) return;
        lane.inFlight = std::move(lane.queue.front());
        lane.queue.pop_front();
        // The copy lets the notice be sent without the lock, while inFlight stays readable under
        // the lock.
        const Notice notice = *lane.inFlight;
        guard.unlock();
        const std::optional<std::string> reason = send(lane, notice);
        guard.lock();
        // Stopped mid-send: the notice stays in flight, to be kept.
        if (!reason) return;
        lane.inFlight.reset();
        bool failed = false;
        ChannelFailure failure;
        const ChannelType type = lane.channel.type;
        if (reason->empty()) {
            ++m_delivered;
            // A success clears the channel's recorded failure, so the page only shows failures
            // that still apply.
            m_failures.erase(type);
        } else {
            // The reason is masked of the channel's secrets before it is stored or told.
            failure = ChannelFailure{masked(*reason, secretsOf(lane.channel)), m_clock.now()};
            m_failures[type] = failure;
            failed = true;
        }
        // The queue reads as idle only once the failure is told.
        if (failed) {
            ++m_telling;
            guard.unlock();
            m_failureListeners.tell(type, failure);
            guard.lock();
            --m_telling;
        }
        if (idle()) m_idle.notify_all();
    }
}

std::optional<std::string> SendQueue::send(Lane& lane, const Notice& notice) {
    ChannelConfig channel;
    TransferOptions transfer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The config and options are copied once, so all attempts for a notice use the same
        // settings.
        channel = lane.channel;
        transfer = m_options.transfer;
    }
    transfer.abort = &lane.abort;
    std::string reason;
    // The delay grows linearly. With 3 attempts and 5000 ms, the lane waits 5 s after the first
    // failure and 10 s after the second.
    const int attempts = std::max(1, m_options.attempts);
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        reason = m_sender(channel, notice, transfer);
        // Taken is taken, even as the queue stops: kept, it would go twice.
        if (reason.empty()) return reason;
        // An aborted transfer is never retried. It returns nullopt, so the notice stays in flight
        // to be kept.
        if (lane.abort) return std::nullopt;
        if (attempt < attempts) {
            std::unique_lock<std::mutex> guard(m_lock);
            // This returns true only when stop was set during the wait.
            if (lane.wake.wait_for(guard, m_options.retryDelay * attempt, [&lane] { return lane.stop; }))
                return std::nullopt;
        }
    }
    return reason;
}

}  // namespace vartelo::notify
