#pragma once
// The program's one source of time: the moment now and the local time of a
// moment. The program passes one clock down from its context; tests put a
// fixed one in, so that nothing they check depends on the day they run.

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>

namespace vartelo {

// The local time of a moment, on every platform the program builds for.
std::tm localTimeOf(std::time_t t);

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::time_t now() const = 0;
    // The seller's zone; a test may stand another in.
    virtual std::tm localTime(std::time_t t) const { return localTimeOf(t); }
    std::tm localNow() const { return localTime(now()); }
};

class SystemClock final : public Clock {
public:
    std::time_t now() const override;
};

// The wall clock, shared by everything that is given no other.
const Clock& systemClock();

// Shows the time it was given until set to another or moved on.
class FixedClock final : public Clock {
public:
    explicit FixedClock(const std::tm& local);
    explicit FixedClock(std::time_t t);
    // Local times read in UTC, for tests that spell their moments with timegm.
    static FixedClock inUtc(std::time_t t);

    FixedClock(const FixedClock& other);

    void set(const std::tm& local);
    void set(std::time_t t);
    void advance(std::chrono::seconds by);

    std::time_t now() const override;
    std::tm localTime(std::time_t t) const override;

private:
    mutable std::mutex m_mutex;
    std::time_t m_time = 0;
    bool m_utc = false;
};

// "2026-12-14 20:05:03": sorts as the times do.
std::string sortableLocalTime(const std::tm& local);

// A local time from its parts (month 1-12), for fixed clocks and tests.
std::tm makeLocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace vartelo
