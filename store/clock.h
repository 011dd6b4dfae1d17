#pragma once
// Where the local time of a delivery comes from; tests put a fixed clock in.

#include <ctime>
#include <mutex>

namespace vartelo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::tm localNow() const = 0;
};

class SystemClock final : public Clock {
public:
    std::tm localNow() const override;
};

// Shows the time it was given until set to another.
class FixedClock final : public Clock {
public:
    explicit FixedClock(const std::tm& time) : m_time(time) {}
    void set(const std::tm& time);
    std::tm localNow() const override;

private:
    mutable std::mutex m_mutex;
    std::tm m_time;
};

// The local time of a moment, on every platform the program builds for.
std::tm localTimeOf(std::time_t t);

// A local time from its parts (month 1-12), for fixed clocks and tests.
std::tm makeLocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace vartelo
