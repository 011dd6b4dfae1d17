#include "store/clock.h"

#include <cstdio>

namespace vartelo {

namespace {
std::time_t momentOf(std::tm local) {
    local.tm_isdst = -1;
    return std::mktime(&local);
}
}  // namespace

std::tm localTimeOf(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

std::time_t SystemClock::now() const {
    return std::time(nullptr);
}

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

FixedClock::FixedClock(const std::tm& local) : m_time(momentOf(local)) {}

FixedClock::FixedClock(std::time_t t) : m_time(t) {}

FixedClock FixedClock::inUtc(std::time_t t) {
    FixedClock clock(t);
    clock.m_utc = true;
    return clock;
}

FixedClock::FixedClock(const FixedClock& other) : Clock() {
    std::lock_guard guard(other.m_mutex);
    m_time = other.m_time;
    m_utc = other.m_utc;
}

void FixedClock::set(const std::tm& local) {
    set(momentOf(local));
}

void FixedClock::set(std::time_t t) {
    std::lock_guard guard(m_mutex);
    m_time = t;
}

void FixedClock::advance(std::chrono::seconds by) {
    std::lock_guard guard(m_mutex);
    m_time += static_cast<std::time_t>(by.count());
}

std::time_t FixedClock::now() const {
    std::lock_guard guard(m_mutex);
    return m_time;
}

std::tm FixedClock::localTime(std::time_t t) const {
    if (!m_utc) return localTimeOf(t);
    std::tm out{};
#ifdef _WIN32
    gmtime_s(&out, &t);
#else
    gmtime_r(&t, &out);
#endif
    return out;
}

std::string sortableLocalTime(const std::tm& local) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

std::tm makeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

}  // namespace vartelo
