#pragma once
// The delivery records both records benchmarks seed: two cards per order,
// thirteen-digit order numbers as the marketplace gives them, a dozen items
// and about a thousand buyers.

#include <string>

#include "store/tables.h"

namespace vartelo {

inline DeliveryRecord seededRecord(long long i) {
    return DeliveryRecord{"王者荣耀点券" + std::to_string(i % 12) + "0元直充",
                          std::to_string(2026121300000LL + i / 2),
                          "买家昵称" + std::to_string(i % 997),
                          2,
                          "CN" + std::to_string(880000000000LL + i),
                          "PW" + std::to_string(550000000000LL + i * 7),
                          "",
                          "2026年12月13日21时27分" + std::to_string(i % 60) + "秒"};
}

}  // namespace vartelo
