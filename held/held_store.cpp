/*
 * Stores held sub-orders in the held_orders table, reached through the delivered-cards table use,
 * and the buyer blacklist in buyer_blacklist, reached through the config-entries table use. A
 * sub-order is keyed by (订单编号, orderId). holdOrder creates rows or puts Cleared rows back to
 * Waiting, clearHold moves Waiting to Cleared, and decideHeld moves Waiting to Released or
 * Refused. The listed flag is rewritten by noteListedUnits after a whole pending list is read, and
 * only rows that are Waiting and listed are shown or decidable. Each write is a single statement,
 * except noteListedUnits, which uses one immediate transaction.
 */
#include "held/held_store.h"

#include <cstdio>
#include <set>

#include "held/hold_rules.h"
#include "store/record_table_store.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

// The column order is fixed. selectHeld reads the results by index 0 to 10, and holdOrder's INSERT
// supplies values in this same order.
constexpr const char* kColumns =
    R"("订单编号", orderId, "宝贝名称", "买家旺旺", "购买数量", amountCents, reasons, state, heldTime, decidedTime, listed)";

// The inverse of heldStateName; the comparison is on the exact spelling.
HeldState stateFromName(const std::string& name) {
    for (HeldState s : {HeldState::Waiting, HeldState::Released, HeldState::Refused, HeldState::Cleared})
        if (name == heldStateName(s)) return s;
    // A state this program never writes reads as undecided: never delivered
    // until the seller says so.
    return HeldState::Waiting;
}

// The where text is spliced into the SQL as is, and both callers pass fixed text. Sorting by
// heldTime as text gives oldest first, because the times are written in a sortable form; ties fall
// back to order number, then id.
std::optional<std::vector<HeldOrder>> selectHeld(RecordTableStore& store, const std::string& where) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto q = use.internals().db.prepare(std::string("SELECT ") + kColumns + " FROM held_orders " + where +
                                        " ORDER BY heldTime, \"订单编号\", orderId");
    std::vector<HeldOrder> out;
    // Any step error throws away the rows read so far and yields nullopt, so callers never see a
    // partial list.
    for (Step s = q.step(); s != Step::Done; s = q.step()) {
        if (s == Step::Error) return std::nullopt;
        HeldOrder o;
        o.orderNumber = q.text(0);
        o.orderId = q.text(1);
        o.itemName = q.text(2);
        o.buyerNick = q.text(3);
        o.quantity = static_cast<int>(q.integer(4));
        o.amountCents = q.integer(5);
        // Reasons are stored as one string joined with the separator from hold_rules.
        o.reasons = splitReasons(q.text(6));
        o.state = stateFromName(q.text(7));
        o.heldTime = q.text(8);
        o.decidedTime = q.text(9);
        o.listed = q.integer(10) != 0;
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

const char* heldStateName(HeldState state) {
    switch (state) {
        case HeldState::Waiting:
            return "Waiting";
        case HeldState::Released:
            return "Released";
        case HeldState::Refused:
            return "Refused";
        case HeldState::Cleared:
            return "Cleared";
    }
    // Reached only for a value outside the four enumerators.
    return "Waiting";
}

std::optional<std::vector<HeldOrder>> loadHeldOrders(RecordTableStore& store) {
    return selectHeld(store, "");
}

std::optional<std::vector<HeldOrder>> loadWaitingOrders(RecordTableStore& store) {
    return selectHeld(store, "WHERE state = 'Waiting' AND listed = 1");
}

// The statement is an upsert. The ON CONFLICT update applies only to Waiting or Cleared rows, so a
// Released or Refused decision is never overwritten. A row that was already Waiting keeps its
// heldTime, while a Cleared row takes the new time. Every hold also sets listed back to 1.
bool holdOrder(RecordTableStore& store, const HeldOrder& order, const std::string& at) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto q = use.internals().db.prepare(std::string("INSERT INTO held_orders(") + kColumns +
                                        R"() VALUES(?, ?, ?, ?, ?, ?, ?, 'Waiting', ?, '', 1)
           ON CONFLICT("订单编号", orderId) DO UPDATE SET reasons = excluded.reasons, listed = 1,
               "宝贝名称" = excluded."宝贝名称", "买家旺旺" = excluded."买家旺旺",
               "购买数量" = excluded."购买数量", amountCents = excluded.amountCents,
               heldTime = CASE WHEN state = 'Waiting' THEN heldTime ELSE excluded.heldTime END,
               state = 'Waiting'
           WHERE state IN ('Waiting', 'Cleared'))");
    // Placeholders 1 to 7 fill the first seven columns and 8 fills heldTime; state, decidedTime
    // and listed are literals in the SQL.
    q.bind(1, order.orderNumber)
        .bind(2, order.orderId)
        .bind(3, order.itemName)
        .bind(4, order.buyerNick)
        .bind(5, static_cast<long long>(order.quantity))
        .bind(6, order.amountCents)
        .bind(7, joinReasons(order.reasons))
        .bind(8, at);
    return q.run();
}

// Only a Waiting row changes. Decided rows and unknown keys are left as they are.
bool clearHold(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto q = use.internals().db.prepare(
        R"(UPDATE held_orders SET state = 'Cleared' WHERE "订单编号" = ? AND orderId = ? AND state = 'Waiting')");
    q.bind(1, orderNumber).bind(2, orderId);
    return q.run();
}

// Compares every non-Cleared row against the set of units just listed and collects only those
// whose flag must flip. For example, with A stored as listed 1 and B as listed 0, a list showing
// only B sets A to 0 and B to 1. The read and the updates run inside one immediate transaction.
bool noteListedUnits(RecordTableStore& store, const std::vector<std::pair<std::string, std::string>>& listed) {
    const std::set<std::pair<std::string, std::string>> shown(listed.begin(), listed.end());
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    auto q = db.prepare(R"(SELECT "订单编号", orderId, listed FROM held_orders WHERE state != 'Cleared')");
    std::vector<std::pair<std::pair<std::string, std::string>, long long>> changes;
    for (Step s = q.step(); s != Step::Done; s = q.step()) {
        if (s == Step::Error) return false;
        std::pair<std::string, std::string> unit{q.text(0), q.text(1)};
        const long long now = shown.count(unit) ? 1 : 0;
        if (now != q.integer(2)) changes.push_back({std::move(unit), now});
    }
    auto set = db.prepare(R"(UPDATE held_orders SET listed = ? WHERE "订单编号" = ? AND orderId = ?)");
    for (const auto& [unit, now] : changes) {
        // The prepared update is reset before each rebind so it can run again.
        set.reset();
        set.bind(1, now).bind(2, unit.first).bind(3, unit.second);
        if (!set.run()) return false;
    }
    return tx.commit();
}

// A decision other than Released or Refused returns the default result, whose outcome is
// TableError with zero decided.
Decision decideHeld(RecordTableStore& store, const std::string& orderNumber, const std::optional<std::string>& orderId,
                    HeldState decision, const std::string& at) {
    Decision result;
    if (decision != HeldState::Released && decision != HeldState::Refused) return result;
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return result;
    auto& db = use.internals().db;
    // One statement: a kill leaves every named sub-order decided or none.
    auto q = db.prepare(R"(UPDATE held_orders SET state = ?, decidedTime = ?
                           WHERE "订单编号" = ? AND (? = 0 OR orderId = ?) AND state = 'Waiting' AND listed = 1)");
    q.bind(1, heldStateName(decision))
        .bind(2, at)
        .bind(3, orderNumber)
        .bind(4, orderId ? 1LL : 0LL)
        .bind(5, orderId.value_or(""));
    if (!q.run()) return result;
    result.decided = static_cast<int>(db.changes());
    // Zero changed rows covers a key that does not exist, one already decided or cleared, and one
    // no longer listed.
    result.outcome = result.decided > 0 ? Decision::Outcome::Done : Decision::Outcome::NotHeld;
    return result;
}

// The numbered parameters ?1 and ?2 are reused across all three subqueries, and each range is
// half-open. Holds are counted by heldTime whatever their state now, while releases and refusals
// are counted by decidedTime.
std::optional<HeldCounts> countHeld(RecordTableStore& store, const std::string& from, const std::string& to) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto q = use.internals().db.prepare(
        R"(SELECT (SELECT count(*) FROM held_orders WHERE heldTime >= ?1 AND heldTime < ?2),
                  (SELECT count(*) FROM held_orders WHERE state = 'Released' AND decidedTime >= ?1 AND decidedTime < ?2),
                  (SELECT count(*) FROM held_orders WHERE state = 'Refused' AND decidedTime >= ?1 AND decidedTime < ?2))");
    q.bind(1, from).bind(2, to);
    // The query always yields exactly one row of three counts, so anything other than a row is
    // treated as a failure.
    if (q.step() != Step::Row) return std::nullopt;
    return HeldCounts{q.integer(0), q.integer(1), q.integer(2)};
}

std::optional<std::vector<std::string>> loadBlacklist(RecordTableStore& store) {
    auto use = store.openTable(tables::configEntries());
    if (!use.ok()) return std::nullopt;
    auto q = use.internals().db.prepare("SELECT nick FROM buyer_blacklist ORDER BY nick");
    std::vector<std::string> out;
    for (Step s = q.step(); s != Step::Done; s = q.step()) {
        if (s == Step::Error) return std::nullopt;
        out.push_back(q.text(0));
    }
    return out;
}

bool addToBlacklist(RecordTableStore& store, const std::string& nick, bool* changed) {
    auto use = store.openTable(tables::configEntries());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    // db.changes tells whether a row was really inserted; changed may be null when the caller does
    // not need it.
    auto q = db.prepare("INSERT OR IGNORE INTO buyer_blacklist(nick) VALUES(?)");
    q.bind(1, nick);
    if (!q.run()) return false;
    if (changed) *changed = db.changes() > 0;
    return true;
}

bool removeFromBlacklist(RecordTableStore& store, const std::string& nick, bool* changed) {
    auto use = store.openTable(tables::configEntries());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    // Removal uses the same exact, case-sensitive match as the gate's lookup.
    auto q = db.prepare("DELETE FROM buyer_blacklist WHERE nick = ?");
    q.bind(1, nick);
    if (!q.run()) return false;
    if (changed) *changed = db.changes() > 0;
    return true;
}

}  // namespace vartelo
