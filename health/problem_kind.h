#pragma once
// The kinds of the program's problems, each with its key and the short name a
// seller sees in lists, written once in one table.

#include <optional>
#include <string_view>

namespace vartelo {

enum class ProblemKind {
    LoginEnded,
    MarketUnreachable,
    MessengerFailing,
    StockShort,
    StockLow,
    ShipmentUnconfirmed,
    TablesUnopenable,
    // The pending list read only in part, or not understood at all.
    PendingPageUnread,
    // A rule keeps a sub-order from delivery until the seller decides (one per sub-order).
    OrdersHeld,
};

struct ProblemKindRow {
    ProblemKind kind;
    const char* key;      // stable ASCII
    const char* caption;  // "登录失效", "库存预警" ...
};

inline constexpr ProblemKindRow kProblemKinds[] = {
    {ProblemKind::LoginEnded, "login_ended", "登录失效"},
    {ProblemKind::MarketUnreachable, "market_unreachable", "无法连接淘宝"},
    {ProblemKind::MessengerFailing, "messenger_failing", "旺旺发送失败"},
    {ProblemKind::StockShort, "stock_short", "库存不足"},
    {ProblemKind::StockLow, "stock_low", "库存预警"},
    {ProblemKind::ShipmentUnconfirmed, "shipment_unconfirmed", "淘宝发货未确认"},
    {ProblemKind::TablesUnopenable, "tables_unopenable", "数据表无法打开"},
    {ProblemKind::PendingPageUnread, "pending_page_unread", "待发货页面无法读取"},
    {ProblemKind::OrdersHeld, "orders_held", "订单待处理"},
};

// In the enum's order, one row for each.
static_assert([] {
    int i = 0;
    for (const ProblemKindRow& row : kProblemKinds)
        if (row.kind != static_cast<ProblemKind>(i++)) return false;
    return i == static_cast<int>(ProblemKind::OrdersHeld) + 1;
}());

constexpr std::optional<ProblemKindRow> problemKindRow(ProblemKind kind) {
    for (const ProblemKindRow& row : kProblemKinds)
        if (row.kind == kind) return row;
    return std::nullopt;
}

constexpr std::optional<ProblemKind> problemKindOfKey(std::string_view key) {
    for (const ProblemKindRow& row : kProblemKinds)
        if (key == row.key) return row.kind;
    return std::nullopt;
}

}  // namespace vartelo
