// Which orders were rated, kept beside the delivery records in 已发卡密.edb so
// that an order is rated at most once across walks, reloads and restarts.

#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

}  // namespace

std::optional<std::set<std::string>> loadRatedOrders(RecordTableStore& store) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    auto q = db.prepare(R"(SELECT "订单编号" FROM rated_orders)");
    std::set<std::string> rated;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) return rated;
        rated.insert(q.text(0));
    }
}

std::optional<bool> claimOrderRating(RecordTableStore& store, const std::string& orderNumber,
                                     const std::string& ratedAt) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return std::nullopt;
    auto insert = db.prepare(R"(INSERT OR IGNORE INTO rated_orders("订单编号", ratedAt) VALUES(?, ?))");
    insert.bind(1, orderNumber).bind(2, ratedAt);
    if (!insert.run()) return std::nullopt;
    const bool claimed = db.changes() == 1;
    if (!tx.commit()) return std::nullopt;
    return claimed;
}

}  // namespace vartelo
