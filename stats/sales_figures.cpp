/*
 * Computes everything the sales page shows, for the local time now. Each period's day offsets
 * become half-open [from, to) ranges of "YYYY-MM-DD" texts. Delivery totals, event-log problems
 * and held counts are gathered over those ranges. The per-day orders of the chart's days are then
 * grouped by item, and each monitored item's stock gets a forecast and a low mark. A failed
 * delivery or held read gives nullopt. Unreadable thresholds, item lists or stock counts only
 * leave those parts empty.
 */
#include "stats/sales_figures.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "health/problem_history.h"
#include "health/stock_alerts.h"
#include "held/held_store.h"
#include "store/delivery_figures.h"
#include "store/item_options.h"
#include "store/tables.h"

namespace vartelo::stats {

// Only the calendar date of local is used, shifted by whole days through sys_days. An offset of -1
// on the first of a month gives the previous month's last day. Zero-padded output sorts as text in
// date order.
std::string dayText(const std::tm& local, int offset) {
    // Calendar days, whatever the clock did on them.
    using namespace std::chrono;
    const year_month_day shifted{sys_days{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                                          day{static_cast<unsigned>(local.tm_mday)}} +
                                 days{offset}};
    char buffer[40];  // room for any int, so the compiler can see nothing is cut
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(shifted.year()),
                  static_cast<unsigned>(shifted.month()), static_cast<unsigned>(shifted.day()));
    return buffer;
}

std::optional<SalesFigures> loadSalesFigures(RecordTableStore& store, const std::tm& now,
                                             const std::filesystem::path& logDirectory, long long defaultThreshold) {
    struct Period {
        const char* caption;
        int first, last;  // day offsets from today, both included
    };
    static constexpr Period kPeriods[] = {
        {"今日", 0, 0}, {"昨日", -1, -1}, {"近7日", 1 - kRateDays, 0}, {"近30日", 1 - kChartDays, 0}};
    std::vector<DayRange> ranges;
    // Each to is the day after the last: today is [today, tomorrow).
    for (const auto& p : kPeriods) ranges.push_back({dayText(now, p.first), dayText(now, p.last + 1)});
    const DayRange chart{dayText(now, 1 - kChartDays), dayText(now, 1)};
    const DayRange week{dayText(now, 1 - kRateDays), dayText(now, 1)};

    const auto reads = readDeliveryFigures(store, ranges, chart, week);
    if (!reads) return std::nullopt;

    SalesFigures figures;
    // With no log folder, no problems are counted. Otherwise the counts are read from the chart's
    // first day on.
    const auto problems =
        logDirectory.empty() ? std::map<std::string, long long>{} : problemsBeganPerDay(logDirectory, chart.from);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const DeliveryTotals& t = reads->totals[i];
        PeriodFigures p;
        p.caption = kPeriods[i].caption;
        p.orders = t.orders;
        p.cards = t.cards;
        p.buyers = t.buyers;
        // An amount is set only if some units carried one, so a period with none shows a dash, not
        // ¥0.00.
        if (t.unitsWithAmount > 0) p.amountCents = t.amountCents;
        p.ordersWithoutAmount = t.units - t.unitsWithAmount;
        // Problem days are map keys compared as text, so lower_bound(from) up to before to picks
        // those in the range.
        for (auto it = problems.lower_bound(ranges[i].from); it != problems.end() && it->first < ranges[i].to; ++it)
            p.problems += it->second;
        // Held times are sortable local times, so a day's text bounds them.
        const auto held = countHeld(store, ranges[i].from, ranges[i].to);
        if (!held) return std::nullopt;
        p.held = held->held;
        p.released = held->released;
        p.refused = held->refused;
        figures.periods.push_back(p);
    }

    std::map<std::string, std::size_t> dayIndex;
    // The chart's days run oldest first and end today. dayIndex gives each day's bar position.
    for (int offset = 1 - kChartDays; offset <= 0; ++offset) {
        dayIndex[dayText(now, offset)] = figures.days.size();
        figures.days.push_back(dayText(now, offset));
    }
    std::map<std::string, std::vector<long long>> byItem;
    for (const auto& row : reads->perDay) {
        auto day = dayIndex.find(row.day);
        // Rows outside the chart's days are dropped.
        if (day == dayIndex.end()) continue;
        auto& counts = byItem[row.item];
        // Each item's counts are sized to every chart day, so showChart can index them by day.
        // Only the first resize grows the vector.
        counts.resize(figures.days.size());
        counts[day->second] += row.orders;
    }
    // The map hands items out in text order, which fixes the order of the chart's sets.
    for (auto& [item, counts] : byItem) figures.ordersByItem.push_back({item, std::move(counts)});

    // When thresholds cannot be read, every item falls back to defaultThreshold.
    const auto thresholds = loadStockThresholds(store).value_or(std::map<std::string, long long>{});
    for (const MonitoredItem& item : loadMonitoredItems(store).value_or(std::vector<MonitoredItem>{})) {
        ItemStock s;
        // This label is the key used for the week's sales and for an item's own threshold.
        s.item = itemLabel(item.name, item.option);
        s.stock = countStockCardsOfOption(store, item.name, item.option);
        if (auto sold = reads->cardsPerItem.find(s.item); sold != reads->cardsPerItem.end())
            s.soldLastWeek = sold->second;
        if (s.stock && s.soldLastWeek > 0)
            s.daysLeft = static_cast<double>(*s.stock) * kRateDays / static_cast<double>(s.soldLastWeek);
        // Counted as the health side counts it, so that this page, the status
        // bar and the tray mark the same items.
        const auto own = thresholds.find(s.item);
        // An item with unreadable stock is never marked low. At exactly the threshold, it is.
        s.low = s.stock && *s.stock <= (own != thresholds.end() ? own->second : defaultThreshold);
        figures.stock.push_back(std::move(s));
    }
    return figures;
}

}  // namespace vartelo::stats
