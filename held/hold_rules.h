#pragma once
// The rules that keep a new sub-order from its cards until the seller decides:
// each names one well-known way a card seller loses money. A card code cannot
// be taken back once a buyer has it, so an order that looks like one of them
// waits rather than goes.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vartelo {

struct PendingOrder;

// The reasons as the seller reads them, in the order they are checked.
namespace holdReason {
inline constexpr const char* overLimit = "超过限拍数量";
inline constexpr const char* belowFloor = "低于最低单价";
inline constexpr const char* blacklisted = "黑名单买家";
inline constexpr const char* refundRequested = "买家申请退款";
}  // namespace holdReason

// What one item asks of its orders.
struct ItemHoldRules {
    int purchaseLimit = 0;                  // 限拍件数; 0 or less: no limit
    std::optional<long long> minUnitCents;  // 最低单价 in fen; nullopt: no floor
};

// Every reason that holds the order; empty when it may be delivered. Nicks
// are compared byte for byte, as everywhere else in the program.
std::vector<std::string> holdReasons(const PendingOrder& order, const ItemHoldRules& rules,
                                     const std::set<std::string>& blacklist);

// A price in yuan with up to two decimals ("12", "12.5", "0.99") in fen;
// nullopt for anything else (a sign, a third decimal, a blank, a comma).
std::optional<long long> parseYuanCents(const std::string& text);
// Fen as the seller types yuan: "12", "12.50", "0.05".
std::string yuanText(long long cents);

// How the reasons of one order are shown and kept: "超过限拍数量、黑名单买家".
std::string joinReasons(const std::vector<std::string>& reasons);
std::vector<std::string> splitReasons(const std::string& text);

}  // namespace vartelo
