#pragma once
// What the statistics page shows, from the seller's own tables and event log:
// the figures of today, yesterday, the last 7 and the last 30 days, the orders
// of each of the last 30 days by item, and per monitored item its stock, its
// sales of the last 7 days and the days that stock lasts at that rate.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vartelo {
class RecordTableStore;
}

namespace vartelo::stats {

inline constexpr int kChartDays = 30;
inline constexpr int kRateDays = 7;

struct PeriodFigures {
    const char* caption = "";  // "今日" ...
    long long orders = 0, cards = 0, buyers = 0, problems = 0;
    // Of the sub-orders that kept what they cost; nullopt when none did
    // (delivered before amounts were kept, or nothing delivered).
    std::optional<long long> amountCents;
    long long ordersWithoutAmount = 0;  // sub-orders
    // Sub-orders a hold rule stopped in the period, and those the seller
    // released or refused in it.
    long long held = 0, released = 0, refused = 0;
};

struct ItemOrders {
    std::string item;
    std::vector<long long> perDay;  // one per day of SalesFigures::days
};

struct ItemStock {
    std::string item;
    std::optional<long long> stock;  // nullopt: the stock table could not be read
    long long soldLastWeek = 0;      // cards
    std::optional<double> daysLeft;  // nullopt: nothing sold, so no rate
    // At or below its low-stock threshold (its own, else the default): the
    // rule the status bar and the tray mark items by.
    bool low = false;
};

struct SalesFigures {
    std::vector<PeriodFigures> periods;  // 今日, 昨日, 近7日, 近30日
    std::vector<std::string> days;       // the last kChartDays days, oldest first, "2013-07-09"
    std::vector<ItemOrders> ordersByItem;
    std::vector<ItemStock> stock;  // the monitored items, in their order
};

// "2013-07-09" of the day `offset` days from the given local time's day.
std::string dayText(const std::tm& local, int offset);

// nullopt when the delivery records cannot be read. logDirectory holds the
// event log and the problem history beside it (empty: no problems are counted).
// defaultThreshold is the low-stock threshold of items without one of their own.
std::optional<SalesFigures> loadSalesFigures(RecordTableStore& store, const std::tm& now,
                                             const std::filesystem::path& logDirectory, long long defaultThreshold);

}  // namespace vartelo::stats
