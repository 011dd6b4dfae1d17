#pragma once
// What the program tells the seller away from the computer: one message, as
// every channel receives it before putting it into its own format.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "health/problem_kind.h"

namespace vartelo::notify {

// The kinds a seller can switch off one by one. Began and cleared share a
// kind: switching a kind off silences both.
enum class NoticeKind {
    LoginEnded,
    MarketUnreachable,
    MessengerFailing,
    StockLow,
    StockEmpty,  // an order waits for stock that is not there
    ShipmentUnconfirmed,
    TablesUnopenable,
    PendingPageUnread,  // orders on the pending list that cannot be read
    DailySummary,
    OrdersHeld,  // a sub-order a rule keeps from delivery waits for the seller
};

struct NoticeKindRow {
    NoticeKind kind;
    const char* key;                     // stable ASCII, for the generic webhook and the settings file
    const char* caption;                 // what a seller reads ("登录失效" ...)
    std::optional<ProblemKind> problem;  // the problem it tells of; none for the summary
};

namespace detail {
// A notice of a problem says it in the problem's key and words, unless given its own words.
constexpr NoticeKindRow problemNotice(NoticeKind kind, ProblemKind problem, const char* caption = nullptr) {
    const auto row = problemKindRow(problem);
    return {kind, row->key, caption ? caption : row->caption, problem};
}
}  // namespace detail

// In the order the settings page lists them.
inline constexpr NoticeKindRow kNoticeKinds[] = {
    detail::problemNotice(NoticeKind::LoginEnded, ProblemKind::LoginEnded),
    detail::problemNotice(NoticeKind::MarketUnreachable, ProblemKind::MarketUnreachable),
    detail::problemNotice(NoticeKind::MessengerFailing, ProblemKind::MessengerFailing),
    detail::problemNotice(NoticeKind::StockLow, ProblemKind::StockLow),
    {NoticeKind::StockEmpty, "stock_empty", "库存不足，订单待发", ProblemKind::StockShort},
    detail::problemNotice(NoticeKind::ShipmentUnconfirmed, ProblemKind::ShipmentUnconfirmed, "发货未确认"),
    detail::problemNotice(NoticeKind::TablesUnopenable, ProblemKind::TablesUnopenable),
    detail::problemNotice(NoticeKind::PendingPageUnread, ProblemKind::PendingPageUnread),
    {NoticeKind::DailySummary, "daily_summary", "每日汇总", std::nullopt},
    detail::problemNotice(NoticeKind::OrdersHeld, ProblemKind::OrdersHeld),
};

// In the enum's order, one row for each, and every key told apart.
static_assert([] {
    int i = 0;
    for (const NoticeKindRow& row : kNoticeKinds) {
        if (row.kind != static_cast<NoticeKind>(i++)) return false;
        for (const NoticeKindRow& other : kNoticeKinds)
            if (other.kind != row.kind && std::string_view(other.key) == row.key) return false;
    }
    return i == static_cast<int>(NoticeKind::OrdersHeld) + 1;
}());

constexpr std::optional<NoticeKindRow> noticeKindRow(NoticeKind kind) {
    for (const NoticeKindRow& row : kNoticeKinds)
        if (row.kind == kind) return row;
    return std::nullopt;
}

constexpr std::optional<NoticeKind> noticeKindOfKey(std::string_view key) {
    for (const NoticeKindRow& row : kNoticeKinds)
        if (key == row.key) return row.kind;
    return std::nullopt;
}

// The notice that tells of a problem; none for a problem no notice tells of.
constexpr std::optional<NoticeKind> noticeKindOf(ProblemKind problem) {
    for (const NoticeKindRow& row : kNoticeKinds)
        if (row.problem == problem) return row.kind;
    return std::nullopt;
}

// Stable ASCII name for the generic webhook and the settings file.
inline const char* kindKey(NoticeKind kind) {
    return noticeKindRow(kind)->key;
}
// The caption a seller reads ("登录失效" ...).
inline const char* kindCaption(NoticeKind kind) {
    return noticeKindRow(kind)->caption;
}

enum class NoticePhase { Began, Reminder, Cleared, Event, Summary, Merged, Test };

const char* phaseKey(NoticePhase phase);

struct Notice {
    NoticeKind kind = NoticeKind::LoginEnded;
    NoticePhase phase = NoticePhase::Began;
    std::time_t at = 0;
    std::string subject;  // the item or order it concerns; empty for program-wide ones
    std::string text;     // the whole message a seller reads
    std::vector<std::pair<std::string, std::string>> fields;
};

// "【Vartelo】" and the text: every message says which program speaks, since a
// group robot's chat mixes many senders.
std::string messageText(const Notice& notice);

}  // namespace vartelo::notify
