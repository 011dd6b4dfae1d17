#pragma once
// The pending-shipment page cut into orders by six fixed patterns, read trade
// by trade. What the reading assumes about the real page, and what it does
// when an assumption fails, is written down in docs/pending-list.md.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vartelo {

class HttpEngine;
class SettingsFile;

struct PendingOrder {
    std::string orderNumber;
    std::string itemTitle;
    float amount = 0;
    int quantity = 0;
    int status = 2;  // awaiting shipment
    std::string buyerNick;
    std::string orderId;
    // The values of the option label/value pairs shown in the sub-order's own
    // detail element (its block on a page of order blocks), in page order,
    // joined by "；"; empty when none is shown.
    std::string option;
    // The sub-order's own detail element (or block) shows an open refund request.
    bool refundRequested = false;
};

// A trade (an order block) of the page that gave no order.
struct SkippedBlock {
    enum class Why { MissingField, ConflictingField, Unreadable };
    std::string label;  // its order number when it has exactly one, else "#n" (its place on the page)
    Why why;
};

// The parts of the reading that rest on guesses about the real list, each a
// regular expression (Perl syntax) kept in the settings file, section
// 待发货页面; an empty or unusable value reads as the default, which matches
// market-sim.
struct PageRules {
    // Where a trade begins; it runs to the next such start or the page's end.
    std::string tradeStart;
    // Where a sub-order's own detail element begins inside a trade.
    std::string subOrderStart;
    // An option label/value pair: group 1 the label (ending in "："), group 2 the value.
    std::string option;
    // An open refund request shown inside a sub-order.
    std::string refundRequest;
    // What a list page shows even when no order waits (its trades table).
    std::string listFrame;

    static PageRules defaults();
};

PageRules readPageRules(const SettingsFile& settings);

// What a page gave: the orders read, the trades that gave none, and how many
// orders the page shows by its own fragments, so that orders that could not
// be read are never passed over in silence.
struct PageReading {
    std::vector<PendingOrder> orders;
    std::vector<SkippedBlock> skipped;
    // The most of: title links, total cells, order-number spans, trades.
    std::size_t shownOrders = 0;
    // False when the page holds none of the fragments, no trade and no list
    // frame: a page of another layout, not an empty list.
    bool understood = true;

    std::size_t unreadOrders() const { return shownOrders > orders.size() ? shownOrders - orders.size() : 0; }
};

// The compiled order-page patterns. Created once at start-up; compiled at each
// main-window creation; a scan parses with the set compiled last.
class OrderPagePatterns {
public:
    OrderPagePatterns();
    ~OrderPagePatterns();
    void compile(const PageRules& rules = PageRules::defaults());
    bool isCompiled() const;

    // A page already decoded to UTF-8, read trade by trade. The order number
    // and the buyer of a trade belong to each of its sub-orders; titles,
    // totals and order ids are taken from each sub-order's own detail element,
    // or paired by position inside the trade when it has none and their counts
    // agree. A trade that lacks a field, holds two different values for one,
    // whose counts disagree, or whose matching exceeds the engine's complexity
    // bound yields no order and is listed as skipped. A page without any trade
    // markup gives orders by position only when all six patterns match equally
    // often, and none otherwise.
    PageReading read(const std::string& utf8Page) const;
    std::vector<PendingOrder> parse(const std::string& utf8Page) const;
    std::vector<PendingOrder> parse(const std::string& utf8Page, std::vector<SkippedBlock>* skipped) const;

    struct Compiled;

private:
    // Compiled on the user-interface thread while a cycle may be parsing.
    mutable std::mutex m_lock;
    std::shared_ptr<const Compiled> m_compiled;
};

// "&mdash;" in any letter case becomes "—".
std::string replaceMdash(std::string text);
// Character references as a browser shows them: named ones (&amp; &lt; &gt;
// &quot; &nbsp; ...) and numeric ones (&#NNN; &#xHH;); anything else stays as written.
std::string decodeCharacterReferences(const std::string& text);
// The leading decimal number of a text (full-width digits count); 0 when none.
// Quantities are read with parseLeadingInt of the store.
float leadingDecimal(const std::string& text);

// What the seller reads when the pending list passed the engine's body limit.
std::string pageTooLargeText(std::size_t limit);

// GET the pending-shipment list and cut it into orders (emptied first). When
// the page could not be read for a reason the seller must see (an answer past
// the engine's size limit), `failure` receives it.
void scanPendingOrders(HttpEngine& http, const std::string& pendingListUrl, const OrderPagePatterns& patterns,
                       std::vector<PendingOrder>& orders, std::vector<SkippedBlock>* skipped = nullptr,
                       std::string* failure = nullptr);

}  // namespace vartelo
