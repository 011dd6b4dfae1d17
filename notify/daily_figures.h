#pragma once
// The day's figures for the daily summary, from the tables: orders delivered,
// cards sent, stock left per monitored item. Never a card number or secret.

#include <ctime>
#include <string>

namespace vartelo {
class RecordTableStore;
}

namespace vartelo::notify {

std::string dailyFigures(RecordTableStore& store, const std::tm& day);

}  // namespace vartelo::notify
