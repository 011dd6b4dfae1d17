#include "notify/notice.h"

namespace vartelo::notify {

const char* kindKey(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::LoginEnded:
            return "login_ended";
        case NoticeKind::MarketUnreachable:
            return "market_unreachable";
        case NoticeKind::MessengerFailing:
            return "messenger_failing";
        case NoticeKind::StockLow:
            return "stock_low";
        case NoticeKind::StockEmpty:
            return "stock_empty";
        case NoticeKind::ShipmentUnconfirmed:
            return "shipment_unconfirmed";
        case NoticeKind::TablesUnopenable:
            return "tables_unopenable";
        case NoticeKind::PendingPageUnread:
            return "pending_page_unread";
        case NoticeKind::DailySummary:
            return "daily_summary";
        case NoticeKind::OrdersHeld:
            return "orders_held";
    }
    return "";
}

const char* kindCaption(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::LoginEnded:
            return "登录失效";
        case NoticeKind::MarketUnreachable:
            return "无法连接淘宝";
        case NoticeKind::MessengerFailing:
            return "旺旺发送失败";
        case NoticeKind::StockLow:
            return "库存预警";
        case NoticeKind::StockEmpty:
            return "库存不足，订单待发";
        case NoticeKind::ShipmentUnconfirmed:
            return "发货未确认";
        case NoticeKind::TablesUnopenable:
            return "数据表无法打开";
        case NoticeKind::PendingPageUnread:
            return "待发货页面无法读取";
        case NoticeKind::DailySummary:
            return "每日汇总";
        case NoticeKind::OrdersHeld:
            return "订单待处理";
    }
    return "";
}

bool kindFromKey(const std::string& key, NoticeKind& kind) {
    for (NoticeKind k : kAllKinds) {
        if (key == kindKey(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

const char* phaseKey(NoticePhase phase) {
    switch (phase) {
        case NoticePhase::Began:
            return "began";
        case NoticePhase::Reminder:
            return "reminder";
        case NoticePhase::Cleared:
            return "cleared";
        case NoticePhase::Event:
            return "event";
        case NoticePhase::Summary:
            return "summary";
        case NoticePhase::Merged:
            return "merged";
        case NoticePhase::Test:
            return "test";
    }
    return "";
}

std::string messageText(const Notice& notice) {
    return "【Vartelo】" + notice.text;
}

}  // namespace vartelo::notify
