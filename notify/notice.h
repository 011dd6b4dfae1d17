#pragma once
// What the program tells the seller away from the computer: one message, as
// every channel receives it before putting it into its own format.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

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

inline constexpr NoticeKind kAllKinds[] = {
    NoticeKind::LoginEnded,       NoticeKind::MarketUnreachable, NoticeKind::MessengerFailing,
    NoticeKind::StockLow,         NoticeKind::StockEmpty,        NoticeKind::ShipmentUnconfirmed,
    NoticeKind::TablesUnopenable, NoticeKind::PendingPageUnread, NoticeKind::DailySummary,
    NoticeKind::OrdersHeld,
};

// Stable ASCII name for the generic webhook and the settings file.
const char* kindKey(NoticeKind kind);
// The caption a seller reads ("登录失效" ...).
const char* kindCaption(NoticeKind kind);
bool kindFromKey(const std::string& key, NoticeKind& kind);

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
