#pragma once
// The one way a page works off the window's thread and comes back: the work
// runs on a thread the page owns, and what it hands back runs on the page's
// thread, queued, so that Qt drops it when the page is gone. The page keeps
// its OffThread as its last member: the destructor waits for the work, which
// may still use what the page held.

#include <QMetaObject>
#include <QObject>
#include <thread>
#include <type_traits>
#include <utility>

namespace vartelo {

// A call of f on the receiver's thread, dropped if the receiver is gone by then.
template <class F>
void postTo(QObject* receiver, F f) {
    QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
}

class OffThread {
public:
    explicit OffThread(QObject* receiver) : m_receiver(receiver) {}
    ~OffThread() { wait(); }
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    // work() on a thread of its own, then then(result) (or then() for work
    // with no result) on the receiver's thread. The work before has ended
    // first: a page starts new work once the last has come back.
    template <class Work, class Then>
    void start(Work work, Then then) {
        wait();
        m_busy = true;
        // The answer reaches this object only through its receiver, which
        // owns it: Qt drops the call once the receiver is gone.
        m_thread = std::thread([this, work = std::move(work), then = std::move(then)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                postTo(m_receiver, [this, then = std::move(then)]() mutable {
                    m_busy = false;
                    then();
                });
            } else {
                postTo(m_receiver, [this, then = std::move(then), result = work()]() mutable {
                    m_busy = false;
                    then(std::move(result));
                });
            }
        });
    }

    // From start() until its answer has been handled (on the receiver's thread).
    bool busy() const { return m_busy; }

    // Until the work under way has ended (its answer may still be queued).
    void wait() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    QObject* const m_receiver;
    std::thread m_thread;
    bool m_busy = false;  // read and written on the receiver's thread only
};

}  // namespace vartelo
