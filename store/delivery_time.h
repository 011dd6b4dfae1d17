#pragma once
// 发货时间 as the program writes it, "2013年7月9日10时5分3秒", read back. The
// writer leaves trailing zero parts out ("2013年7月9日10时", "2013年7月9日").

#include <ctime>
#include <optional>
#include <string_view>

namespace vartelo {

// The local time named by the text (tm_year from 1900, tm_mon 0-11, tm_isdst
// -1); parts left out are 0. nullopt
// for any other text, or a day that does not exist.
std::optional<std::tm> parseDeliveryTime(std::string_view text);

// The day of a time as one comparable number: 20130709.
inline int dayNumberOf(const std::tm& t) {
    return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

}  // namespace vartelo
