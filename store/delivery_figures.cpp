/*
 * Reads sales figures from the delivered-cards table inside one deferred read transaction: a
 * totals row for each requested range, order counts per day and item, and card counts per item.
 * Each figure is one aggregate query over delivery_units, bound by prepareRange to a half-open
 * range of deliveredTime. Any failed step discards everything read so far and returns nullopt.
 */
#include "store/delivery_figures.h"

#include "store/item_options.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

// A sub-order's cards: takeAndRecord takes exactly its quantity, and older
// data wrote one record per card with the order's quantity in each.
constexpr const char* kTotals = R"(SELECT count(DISTINCT "订单编号"), coalesce(sum("购买数量"), 0),
    count(DISTINCT "买家旺旺"), count(*), count(amountCents), coalesce(sum(amountCents), 0)
    FROM delivery_units WHERE deliveredTime >= ?1 AND deliveredTime < ?2)";

// Each option of a listing sold as an item of its own is a row of its own.
const std::string kPerDay = std::string(R"(SELECT substr(deliveredTime, 1, 10) AS day, )") + kItemLabelSql +
                            R"( AS item, count(DISTINCT "订单编号")
    FROM delivery_units WHERE deliveredTime >= ?1 AND deliveredTime < ?2 GROUP BY day, item ORDER BY day, item)";

// Groups by the same item-label expression as kPerDay, so an item's key in cardsPerItem matches
// its label in perDay.
const std::string kCardsPerItem = std::string("SELECT ") + kItemLabelSql + R"( AS item, sum("购买数量")
    FROM delivery_units WHERE deliveredTime >= ?1 AND deliveredTime < ?2 GROUP BY item)";

// Binds ?1 and ?2 to the range's bounds, compared against the stored times. For example, from
// "2013-07-09" to "2013-07-10" covers exactly that one day.
sqlite::Statement prepareRange(sqlite::Database& db, const char* sql, const DayRange& range) {
    auto q = db.prepare(sql);
    q.bind(1, range.from).bind(2, range.to);
    return q;
}

}  // namespace

std::optional<DeliveryFigureReads> readDeliveryFigures(RecordTableStore& store, const std::vector<DayRange>& totals,
                                                       const DayRange& perDay, const DayRange& cardsPerItem) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);  // one consistent view
    DeliveryFigureReads reads;
    for (const auto& range : totals) {
        auto q = prepareRange(db, kTotals, range);
        // An aggregate without GROUP BY yields exactly one row even for an empty range, giving
        // zero counts and sums coalesced to 0. So anything other than Row here is a read error.
        if (q.step() != Step::Row) return std::nullopt;
        reads.totals.push_back({q.integer(0), q.integer(1), q.integer(2), q.integer(3), q.integer(4), q.integer(5)});
    }
    auto days = prepareRange(db, kPerDay.c_str(), perDay);
    // Steps until Done: each Row is appended and Error abandons the whole read.
    for (Step step; (step = days.step()) != Step::Done;) {
        if (step == Step::Error) return std::nullopt;
        reads.perDay.push_back({days.text(0), days.text(1), days.integer(2)});
    }
    auto items = prepareRange(db, kCardsPerItem.c_str(), cardsPerItem);
    for (Step step; (step = items.step()) != Step::Done;) {
        if (step == Step::Error) return std::nullopt;
        // GROUP BY yields each item label once, so this assignment never overwrites an earlier
        // entry.
        reads.cardsPerItem[items.text(0)] = items.integer(1);
    }
    return reads;
}

}  // namespace vartelo
