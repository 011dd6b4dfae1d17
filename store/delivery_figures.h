#pragma once
// The sales figures read from 已发卡密.edb: each figure one query over the
// delivered sub-orders' sortable delivery times (indexed), never a walk over
// every record. Days are local days as "2013-07-09"; a range takes the days
// from `from` up to, not including, `to`.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vartelo {

class RecordTableStore;

struct DayRange {
    std::string from, to;
};

struct DeliveryTotals {
    long long orders = 0;  // distinct order numbers
    long long cards = 0;
    long long buyers = 0;  // distinct
    long long units = 0;   // sub-orders
    long long unitsWithAmount = 0;
    long long amountCents = 0;  // of the sub-orders with an amount
};

struct DayItemOrders {
    std::string day, item;
    long long orders = 0;
};

struct DeliveryFigureReads {
    std::vector<DeliveryTotals> totals;  // one per range asked for, in that order
    std::vector<DayItemOrders> perDay;   // by day, then item
    std::map<std::string, long long> cardsPerItem;
};

// One read transaction; nullopt when the table cannot be opened or read.
std::optional<DeliveryFigureReads> readDeliveryFigures(RecordTableStore& store, const std::vector<DayRange>& totals,
                                                       const DayRange& perDay, const DayRange& cardsPerItem);

}  // namespace vartelo
