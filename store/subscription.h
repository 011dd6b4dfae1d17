#pragma once
// One way to be told of something by an object that may outlive the one told:
// Listeners<Args...> keeps the callbacks, subscribe() hands back a
// Subscription, and the callback is never called again once that is gone.
// Safe from any thread: a Subscription's destructor waits for a call of its
// callback in progress on another thread (its own callback may drop it).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vartelo {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Stops the callback now; a call in progress on another thread ends first.
    void reset() {
        if (auto cancel = std::exchange(m_cancel, nullptr)) cancel();
    }
    explicit operator bool() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

template <class... Args>
class Listeners {
public:
    using Callback = std::function<void(const Args&...)>;

    Listeners() : m_shared(std::make_shared<Shared>()) {}
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    [[nodiscard]] Subscription subscribe(Callback callback) {
        auto entry = std::make_shared<Entry>();
        entry->callback = std::move(callback);
        std::uint64_t id;
        {
            std::lock_guard guard(m_shared->lock);
            id = m_shared->next++;
            m_shared->entries.emplace(id, entry);
        }
        std::weak_ptr<Shared> weak = m_shared;
        return Subscription([weak, id, entry] {
            if (auto shared = weak.lock()) {
                std::lock_guard guard(shared->lock);
                shared->entries.erase(id);
            }
            std::lock_guard calling(entry->calling);
            entry->callback = nullptr;
        });
    }

    // Tells every subscriber, in the order they came, on the calling thread.
    void tell(const Args&... args) const {
        std::vector<std::shared_ptr<Entry>> entries;
        {
            std::lock_guard guard(m_shared->lock);
            for (const auto& [id, entry] : m_shared->entries) entries.push_back(entry);
        }
        for (const auto& entry : entries) {
            std::lock_guard calling(entry->calling);
            // A copy: the callback may cancel its own subscription while it runs.
            if (Callback callback = entry->callback) callback(args...);
        }
    }

private:
    struct Entry {
        std::recursive_mutex calling;  // held during a call; the callback may cancel itself
        Callback callback;
    };
    struct Shared {
        std::mutex lock;
        std::uint64_t next = 0;
        std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<Shared> m_shared;
};

}  // namespace vartelo
