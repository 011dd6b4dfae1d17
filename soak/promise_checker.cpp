/*
 * Checks what the world saw of a run against each Promise and counts totals for the summary.
 * checkPromises builds one Checker over the World and runs its steps in a fixed order.
 * indexRecords and readProblems first fill the record indexes and the set of problems still open,
 * which later checks read; each check then appends BrokenPromise entries to out and bumps its
 * counters. codesInText parses delivery messages into number and secret pairs for the shipment and
 * message checks. The indexes hold pointers into world.records, so the World must outlive the
 * Checker.
 */
#include "soak/promise_checker.h"

#include <algorithm>
#include <map>
#include <set>

#include "health/problem_kind.h"
#include "soak/problem_log.h"

namespace vartelo::soak {

namespace {

using Pair = std::pair<std::string, std::string>;

// Low-stock limit used for items that have no entry in w.stockThreshold.
constexpr long long kDefaultStockThreshold = 5;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct Checker {
    const World& w;
    Outcome out;

    // Records are keyed by order number and item name only, so sub-orders of one item in one
    // checkout share an entry.
    std::map<Pair, std::vector<const RecordRow*>> recordsOf;  // (order number, item)
    // Keyed by card number and secret; a key with several rows is a code recorded more than once.
    std::map<Pair, std::vector<const RecordRow*>> recordsByCode;
    std::map<ProblemKey, std::string> openAtEnd;  // the last start's problems still open, with their start

    void broke(Promise promise, std::string subject, std::string detail) {
        out.broken.push_back({promise, std::move(subject), std::move(detail)});
    }

    Withheld withheldOf(const SubOrder& o) const {
        // Sub-orders absent from w.withheld count as not withheld.
        auto it = w.withheld.find({o.orderNumber, o.orderId});
        return it == w.withheld.end() ? Withheld::No : it->second;
    }

    void indexRecords() {
        for (const RecordRow& r : w.records) {
            recordsOf[{r.orderNumber, r.itemName}].push_back(&r);
            recordsByCode[{r.cardNumber, r.cardSecret}].push_back(&r);
        }
        out.recordedCards = static_cast<int>(w.records.size());
    }

    void readProblems() {
        const std::vector<ProgramRun> runs = programRuns(w.eventLog);
        for (const ProgramRun& run : runs) {
            // Begins are counted over every run, the killed ones included.
            for (const ProblemEvent& e : run.events) out.problemsBegun += e.began ? 1 : 0;
        }
        if (runs.empty()) return;
        // Only the last start runs to the end of the soak: the earlier ones
        // were killed, and whatever they had open died with them.
        for (const ProblemEvent& e : runs.back().events) {
            // emplace keeps the first time when a key begins twice, and a cleared line removes the
            // key whatever its time: began at 10:00, again at 10:05, cleared at 10:07 leaves it
            // closed.
            if (e.began)
                openAtEnd.emplace(e.key, e.at);
            else
                openAtEnd.erase(e.key);
        }
    }

    // An order the program left to the seller, and said so: its confirmation
    // failed at every retry, a kill cut its send short (the buyer may have the
    // codes), or its send failed at every retry.
    bool givenUp(const std::string& orderNumber) const {
        // These captions must equal what problemKeyOf produces for these kinds, whose subject is
        // the order number.
        for (const char* kind : {"淘宝发货未确认", "卡密可能已发给买家", "多次发送失败"})
            if (openAtEnd.contains(ProblemKey{kind, orderNumber})) return true;
        return false;
    }

    void checkSubOrders() {
        std::map<Pair, int> unitsOfGroup;
        // Counts the sub-orders that share an order number and item title, since records cannot
        // tell such sub-orders apart.
        for (const SubOrder& o : w.orders) ++unitsOfGroup[{o.orderNumber, o.itemTitle}];
        for (const SubOrder& o : w.orders) {
            ++out.subOrders;
            const auto found = recordsOf.find({o.orderNumber, o.itemTitle});
            const std::size_t recorded = found == recordsOf.end() ? 0 : found->second.size();
            const std::string unit = o.orderNumber + "/" + o.orderId;
            // Withheld sub-orders are counted separately, must have neither records nor shipments,
            // and skip the shipping and record checks.
            if (withheldOf(o) != Withheld::No) {
                ++out.withheld;
                if (recorded > 0)
                    broke(Promise::WithheldGetNothing, unit, std::to_string(recorded) + " cards recorded for it");
                if (o.shipmentCount > 0) broke(Promise::WithheldGetNothing, unit, "it was shipped");
                continue;
            }
            ++out.deliverable;
            if (o.shipmentCount == 1) {
                ++out.shipped;
            } else if (o.shipmentCount == 0 && givenUp(o.orderNumber)) {
                ++out.leftToSeller;
            } else {
                broke(Promise::ShippedOnce, unit,
                      "shipped " + std::to_string(o.shipmentCount) + " times (item " + quoted(o.itemTitle) +
                          ", quantity " + std::to_string(o.quantity) + ", " + std::to_string(recorded) +
                          " cards recorded)");
            }
            if (recorded == 0) continue;
            // Two sub-orders of one item in one checkout share their records.
            const int units = unitsOfGroup[{o.orderNumber, o.itemTitle}];
            // The record count is checked only when one sub-order owns the group: sub-orders of ×1
            // and ×2 sharing 3 records would match neither quantity.
            if (units == 1 && recorded != static_cast<std::size_t>(o.quantity)) {
                broke(Promise::RecordedForItsOrder, unit,
                      std::to_string(recorded) + " cards recorded for a quantity of " + std::to_string(o.quantity));
            }
            for (const RecordRow* r : found->second) {
                // The buyer is checked on every record, the quantity only for single-owner groups;
                // one break is reported per sub-order at most.
                if (r->buyerNick != o.buyerNick || (units == 1 && r->quantity != o.quantity)) {
                    broke(Promise::RecordedForItsOrder, unit,
                          "a card recorded for buyer " + quoted(r->buyerNick) + " and quantity " +
                              std::to_string(r->quantity) + ", the order is " + quoted(o.buyerNick) + " × " +
                              std::to_string(o.quantity));
                    break;
                }
            }
        }
    }

    // The first shipment request of each sub-order must come after a message
    // to its buyer that carried every code recorded for it.
    void checkShipmentOrder() {
        // Earliest shipment request time for each sub-order, keyed by order number and order id.
        std::map<Pair, long long> firstRequest;
        for (const ShipmentRequest& s : w.shipments) {
            auto [it, fresh] = firstRequest.emplace(Pair{s.orderNumber, s.orderId}, s.atMs);
            if (!fresh) it->second = std::min(it->second, s.atMs);
        }
        for (const SubOrder& o : w.orders) {
            auto request = firstRequest.find({o.orderNumber, o.orderId});
            if (request == firstRequest.end()) continue;
            const std::string unit = o.orderNumber + "/" + o.orderId;
            if (withheldOf(o) != Withheld::No) {
                broke(Promise::WithheldGetNothing, unit, "a shipment was requested for it");
                continue;
            }
            const auto found = recordsOf.find({o.orderNumber, o.itemTitle});
            if (found == recordsOf.end()) {
                broke(Promise::ShippedAfterCodes, unit, "a shipment was requested without any card recorded");
                continue;
            }
            std::set<Pair> needed;
            for (const RecordRow* r : found->second) needed.insert({r->cardNumber, r->cardSecret});
            bool reached = false;
            for (const Message& m : w.messages) {
                // Only messages sent no later than the first request, to this buyer, and not into
                // the decoy window count.
                if (m.atMs > request->second || m.buyer != o.buyerNick || m.window == "decoy") continue;
                const SentCodes sent = codesInText(m.text);
                std::set<Pair> got(sent.cards.begin(), sent.cards.end());
                // std::includes needs sorted ranges, which the sets give; one message must carry
                // every code, so codes A and B split over two messages do not count as reached.
                if (std::includes(got.begin(), got.end(), needed.begin(), needed.end())) {
                    reached = true;
                    break;
                }
            }
            if (!reached)
                broke(Promise::ShippedAfterCodes, unit,
                      "shipment requested before its " + std::to_string(needed.size()) + " codes reached buyer " +
                          quoted(o.buyerNick));
        }
    }

    void checkMessages() {
        // buyersOfCode gathers every buyer a code was sent to; messagesOfGroup counts messages per
        // order and item.
        std::map<Pair, std::set<std::string>> buyersOfCode;
        std::map<Pair, int> messagesOfGroup;
        for (const Message& m : w.messages) {
            const SentCodes sent = codesInText(m.text);
            // Messages with no card lines are neither checked nor counted.
            if (sent.cards.empty()) continue;
            ++out.messages;
            if (m.window == "decoy") {
                broke(Promise::CodesToOwnBuyer, m.buyer, "codes typed into a window that is not a chat box");
            }
            std::set<Pair> groups;
            for (const auto& code : sent.cards) {
                buyersOfCode[code].insert(m.buyer);
                auto found = recordsByCode.find(code);
                if (found == recordsByCode.end()) {
                    broke(Promise::CodesToOwnBuyer, m.buyer,
                          "got code " + code.first + " that no record holds (title " + quoted(sent.title) + ")");
                    continue;
                }
                for (const RecordRow* r : found->second) {
                    groups.insert({r->orderNumber, r->itemName});
                    // Every record holding the code must name this buyer and, as its item, the
                    // message title.
                    if (r->buyerNick != m.buyer || r->itemName != sent.title) {
                        broke(Promise::CodesToOwnBuyer, r->orderNumber,
                              "code " + code.first + " recorded for buyer " + quoted(r->buyerNick) + " and item " +
                                  quoted(r->itemName) + " went to " + quoted(m.buyer) + " under title " +
                                  quoted(sent.title));
                    }
                }
            }
            if (groups.size() > 1)
                broke(Promise::CodesToOwnBuyer, m.buyer, "one message carried the codes of several sub-orders");
            // Only messages whose codes all belong to one group count toward resends.
            if (groups.size() == 1) ++messagesOfGroup[*groups.begin()];
        }
        // Each message beyond the first for a group is a resend: 3 messages for one group add 2.
        for (const auto& [group, count] : messagesOfGroup) out.resent += count - 1;
        for (const auto& [code, buyers] : buyersOfCode) {
            // Sending a code again to the same buyer does not count here; only two or more
            // distinct buyers break the promise.
            if (buyers.size() < 2) continue;
            std::string names;
            for (const std::string& b : buyers) names += (names.empty() ? "" : ", ") + quoted(b);
            broke(Promise::NoCodeTwice, code.first, "sent to " + std::to_string(buyers.size()) + " buyers: " + names);
        }
        for (const auto& [code, rows] : recordsByCode) {
            if (rows.size() < 2) continue;
            std::string orders;
            for (const RecordRow* r : rows) orders += (orders.empty() ? "" : ", ") + r->orderNumber;
            broke(Promise::NoCodeTwice, rows.front()->orderNumber,
                  "code " + code.first + " recorded " + std::to_string(rows.size()) + " times (orders " + orders + ")");
        }
    }

    void checkStock() {
        // Each imported card adds one and each copy held in stock or a record takes one away: a
        // card imported once, still in stock and also recorded ends at -1.
        std::map<Card, int> balance;  // imported minus held (stock, records)
        for (const Card& c : w.imported) ++balance[c];
        for (const Card& c : w.stock) --balance[c];
        for (const RecordRow& r : w.records) --balance[Card{r.itemName, r.cardNumber, r.cardSecret}];
        for (const auto& [card, left] : balance) {
            if (left > 0)
                broke(Promise::StockBalance, card.itemName, "card " + card.cardNumber + " was imported and is lost");
            if (left < 0)
                broke(Promise::StockBalance, card.itemName,
                      "card " + card.cardNumber + " held " + std::to_string(-left) + " more times than imported");
        }
    }

    // Tells whether an open problem's cause still holds at the end, in which case leaving it open
    // is right.
    bool causeLasts(const ProblemKey& key) const {
        if (key.kind == problemKindRow(ProblemKind::ShipmentUnconfirmed)->caption || key.kind == "卡密可能已发给买家" ||
            key.kind == "多次发送失败") {
            return std::any_of(w.orders.begin(), w.orders.end(), [&key](const SubOrder& o) {
                // The subject is the order number; the cause lasts while some sub-order of that
                // order has no shipment.
                return o.orderNumber == key.subject && o.shipmentCount == 0;
            });
        }
        if (key.kind == problemKindRow(ProblemKind::StockLow)->caption) {
            const auto threshold = w.stockThreshold.find(key.subject);
            const long long limit = threshold == w.stockThreshold.end() ? kDefaultStockThreshold : threshold->second;
            const auto left = std::count_if(w.stock.begin(), w.stock.end(),
                                            [&key](const Card& c) { return c.itemName == key.subject; });
            // Lasts while the item's remaining stock is at or below its limit: with a limit of 5,
            // 5 cards left keep it, 6 end it.
            return left <= limit;
        }
        if (key.kind == "库存不足") {
            // Lasts while some deliverable, unshipped sub-order of the item has no records.
            return std::any_of(w.orders.begin(), w.orders.end(), [this, &key](const SubOrder& o) {
                return o.itemTitle == key.subject && withheldOf(o) == Withheld::No && o.shipmentCount == 0 &&
                       !recordsOf.contains({o.orderNumber, o.itemTitle});
            });
        }
        // Any other kind has no cause judged here, so if still open it breaks the promise unless a
        // log gap excuses it.
        return false;
    }

    void checkProblems() {
        for (const auto& [key, since] : openAtEnd) {
            if (causeLasts(key)) continue;
            const bool unwritable =
                std::any_of(w.logGaps.begin(), w.logGaps.end(), [&since](const LogGap& g) { return g.to >= since; });
            if (unwritable) {
                ++out.problemsExcused;
                continue;
            }
            broke(Promise::ProblemsShownCleared, key.kind + (key.subject.empty() ? "" : "：" + key.subject),
                  "began at " + since + " and was still open at the end, its cause gone");
        }
    }

    void checkClearText() {
        for (const ClearTextFind& f : w.clearText)
            broke(Promise::NoCodeInClear, f.file, "holds code " + f.code + " in the clear");
    }

    void checkRatings() {
        // Ratings are checked only when rating was on for the run.
        if (!w.ratingOn) return;
        std::map<std::string, int> times;
        for (const std::string& trade : w.ratedTrades) ++times[trade];
        for (const auto& [trade, count] : times) {
            if (count > 1) broke(Promise::RatedOnce, trade, "rated " + std::to_string(count) + " times");
        }
    }
};

}  // namespace

const char* promiseName(Promise promise) {
    switch (promise) {
        case Promise::ShippedOnce:
            return "shipped exactly once";
        case Promise::ShippedAfterCodes:
            return "shipped only after its codes reached its buyer";
        case Promise::RecordedForItsOrder:
            return "cards recorded for its own order";
        case Promise::CodesToOwnBuyer:
            return "codes only to their own buyer";
        case Promise::NoCodeTwice:
            return "no code twice";
        case Promise::StockBalance:
            return "stock + recorded = imported";
        case Promise::WithheldGetNothing:
            return "withheld orders get nothing";
        case Promise::ProblemsShownCleared:
            return "problems shown and cleared";
        case Promise::NoCodeInClear:
            return "no code in the clear";
        case Promise::RatedOnce:
            return "rated at most once";
    }
    // Every enumerator returns above; this line only serves values outside the enum.
    return "";
}

const std::vector<Promise>& allPromises() {
    // Lists each enumerator once, in the order they are declared.
    static const std::vector<Promise> all{
        Promise::ShippedOnce,   Promise::ShippedAfterCodes, Promise::RecordedForItsOrder, Promise::CodesToOwnBuyer,
        Promise::NoCodeTwice,   Promise::StockBalance,      Promise::WithheldGetNothing,  Promise::ProblemsShownCleared,
        Promise::NoCodeInClear, Promise::RatedOnce};
    return all;
}

// Splits the text on CRLF; the line at index 1 becomes the title, and each line that starts with
// numberMark and holds secretMark later on yields one number and secret pair. Lines separated by a
// bare newline stay a single line.
SentCodes codesInText(const std::string& text) {
    static const std::string numberMark = "卡号：", secretMark = " 卡密：";
    SentCodes sent;
    std::size_t lineNo = 0, start = 0;
    // The <= lets an empty last line after a trailing CRLF be visited; stepping start past the end
    // stops the loop: for "a\r\nb" the lines are "a" and "b", then start becomes 6 against a size
    // of 4.
    while (start <= text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (lineNo == 1) sent.title = line;
        if (line.starts_with(numberMark)) {
            // The search starts after the number mark, so the number is everything up to the first
            // secret mark, possibly empty.
            const std::size_t mark = line.find(secretMark, numberMark.size());
            if (mark != std::string::npos) {
                sent.cards.emplace_back(line.substr(numberMark.size(), mark - numberMark.size()),
                                        line.substr(mark + secretMark.size()));
            }
        }
        ++lineNo;
        start = end + 2;
    }
    return sent;
}

Outcome checkPromises(const World& world) {
    // The indexes and the open problems must be filled before the checks: checkSubOrders reads
    // openAtEnd through givenUp, and checkProblems and causeLasts read it and recordsOf.
    Checker checker{world, {}, {}, {}, {}};
    checker.indexRecords();
    checker.readProblems();
    checker.checkSubOrders();
    checker.checkShipmentOrder();
    checker.checkMessages();
    checker.checkStock();
    checker.checkProblems();
    checker.checkClearText();
    checker.checkRatings();
    return std::move(checker.out);
}

}  // namespace vartelo::soak
