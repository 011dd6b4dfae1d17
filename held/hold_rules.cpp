/*
 * Decides which hold reasons apply to one pending sub-order. Converts prices between yuan text and
 * integer cents, and joins and splits reason lists for storage in a single column.
 */
#include "held/hold_rules.h"

#include <cmath>

#include "delivery/pending_order_scan.h"

namespace vartelo {

namespace {

// The separator is a multibyte UTF-8 character, so splitReasons steps over it by separator.size()
// bytes.
constexpr const char* kReasonSeparator = "、";

}  // namespace

// Reasons are added in a fixed order: over the limit, below the floor, blacklisted, refund
// requested. An empty result means the order is delivered. A purchaseLimit of 0 or less means no
// limit.
std::vector<std::string> holdReasons(const PendingOrder& order, const ItemHoldRules& rules,
                                     const std::set<std::string>& blacklist) {
    std::vector<std::string> reasons;
    if (rules.purchaseLimit > 0 && order.quantity > rules.purchaseLimit) reasons.push_back(holdReason::overLimit);
    if (rules.minUnitCents) {
        // Compared as amount against floor × quantity, so that no rounding of
        // a division lets a price one fen short through. A page that showed no
        // amount (read as 0) is below any floor: a price nobody can see is not
        // one the seller set.
        const long long amountCents = std::llround(static_cast<double>(order.amount) * 100.0);
        // For example, with a floor of 990 cents, a quantity of 3 and an amount of 29.69, 2969 is
        // less than 2970, so the order is held. A quantity below 1 counts as 1.
        const long long quantity = order.quantity < 1 ? 1 : order.quantity;
        if (amountCents <= 0 || amountCents < *rules.minUnitCents * quantity) reasons.push_back(holdReason::belowFloor);
    }
    // The buyer's nick must match the blacklist entry exactly.
    if (blacklist.count(order.buyerNick) != 0) reasons.push_back(holdReason::blacklisted);
    if (order.refundRequested) reasons.push_back(holdReason::refundRequested);
    return reasons;
}

// Accepts digits, optionally followed by a dot and one or two digits, with no sign and no spaces.
// "9.9" and "9.90" both give 990, while "9.", ".5" and "9.999" give nullopt. Parsing stops with
// nullopt once the yuan value is past one hundred billion before another digit is added, which
// keeps the later multiplication by 100 in range.
std::optional<long long> parseYuanCents(const std::string& text) {
    long long yuan = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (yuan > 100'000'000'000LL) return std::nullopt;
        yuan = yuan * 10 + (text[i] - '0');
    }
    if (i == 0) return std::nullopt;
    long long cents = yuan * 100;
    if (i == text.size()) return cents;
    if (text[i] != '.') return std::nullopt;
    const std::string fraction = text.substr(i + 1);
    if (fraction.empty() || fraction.size() > 2) return std::nullopt;
    for (char c : fraction)
        if (c < '0' || c > '9') return std::nullopt;
    // A single fraction digit counts as tenths, so ".5" adds 50 fen.
    cents += (fraction[0] - '0') * 10 + (fraction.size() == 2 ? fraction[1] - '0' : 0);
    return cents;
}

// Whole yuan are printed without a decimal point; otherwise exactly two fen digits follow. For
// example, 1000 gives "10", 990 gives "9.90" and 905 gives "9.05".
std::string yuanText(long long cents) {
    std::string text = std::to_string(cents / 100);
    const long long fen = cents % 100;
    if (fen == 0) return text;
    text += '.';
    text += static_cast<char>('0' + fen / 10);
    text += static_cast<char>('0' + fen % 10);
    return text;
}

std::string joinReasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (const std::string& r : reasons) {
        if (!text.empty()) text += kReasonSeparator;
        text += r;
    }
    return text;
}

// Empty text gives no reasons rather than one empty reason. "a、b" gives {"a", "b"}, reversing
// joinReasons for reasons that do not themselves contain the separator.
std::vector<std::string> splitReasons(const std::string& text) {
    std::vector<std::string> out;
    const std::string separator = kReasonSeparator;
    std::size_t begin = 0;
    while (begin <= text.size() && !text.empty()) {
        const std::size_t end = text.find(separator, begin);
        out.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) break;
        begin = end + separator.size();
    }
    return out;
}

}  // namespace vartelo
