#include "store/clock.h"

namespace vartelo {

std::tm localTimeOf(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

std::tm SystemClock::localNow() const { return localTimeOf(std::time(nullptr)); }

void FixedClock::set(const std::tm& time) {
    std::lock_guard guard(m_mutex);
    m_time = time;
}

std::tm FixedClock::localNow() const {
    std::lock_guard guard(m_mutex);
    return m_time;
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
