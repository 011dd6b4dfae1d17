/*
 * Parses delivery times written as number-and-unit pairs into a std::tm. One cursor, at, advances
 * through number and unit in year, month, day, hour, minute, second order. Ranges are checked
 * afterwards, including the month's length in leap years.
 */
#include "store/delivery_time.h"

#include <array>

namespace vartelo {

namespace {

// Reads digits at text[at...], up to six of them; nullopt when none.
std::optional<int> number(std::string_view text, std::size_t& at) {
    int value = 0;
    std::size_t digits = 0;
    // Capped at six digits, so value stays far below int overflow. A seventh digit stays at at,
    // and unit then rejects the text.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

bool unit(std::string_view text, std::size_t& at, std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<std::tm> parseDeliveryTime(std::string_view text) {
    std::size_t at = 0;
    std::array<int, 6> parts{};
    constexpr std::array<std::string_view, 6> units{"年", "月", "日", "时", "分", "秒"};
    std::size_t read = 0;
    for (; read < units.size(); ++read) {
        // The program leaves trailing zero parts out: "…日10时" is 10:00:00.
        if (read >= 3 && at == text.size()) break;
        const auto value = number(text, at);
        if (!value || !unit(text, at, units[read])) return std::nullopt;
        parts[read] = *value;
    }
    // Rejects anything after the last unit read, e.g. "2013年7月9日x".
    if (at != text.size()) return std::nullopt;
    const auto [year, month, day, hour, minute, second] = parts;
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    // A second of 60 admits a leap second. Negatives cannot occur because number reads digits
    // only.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 leaves daylight saving for mktime to determine.
    t.tm_isdst = -1;
    return t;
}

}  // namespace vartelo
