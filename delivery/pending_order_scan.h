#pragma once
// The pending-shipment page cut into orders by six fixed patterns.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vartelo {

class HttpEngine;

struct PendingOrder {
    std::string orderNumber;
    std::string itemTitle;
    float amount = 0;
    int quantity = 0;
    int status = 2;  // awaiting shipment
    std::string buyerNick;
    std::string orderId;
};

// An order block of the page that gave no order.
struct SkippedBlock {
    enum class Why { MissingField, ConflictingField, Unreadable };
    std::string label;  // its order number when it has exactly one, else "#n" (its place on the page)
    Why why;
};

// The compiled order-page patterns. Created once at start-up; compiled at each
// main-window creation; a scan parses with the set compiled last.
class OrderPagePatterns {
public:
    OrderPagePatterns();
    ~OrderPagePatterns();
    void compile();
    bool isCompiled() const;

    // Orders of a page already decoded to UTF-8, one per order block, each
    // field taken from its own block. A block that lacks a field, holds two
    // different values for one, or whose matching exceeds the engine's
    // complexity bound yields no order; it is listed in skipped when given.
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
