#include "notify/daily_figures.h"

#include <set>

#include "store/tables.h"

namespace vartelo::notify {

std::string dailyFigures(RecordTableStore& store, const std::tm& day) {
    // 发货时间 reads "2013年7月9日10时5分3秒": the day is the text up to 日.
    std::string prefix = std::to_string(day.tm_year + 1900) + "年" + std::to_string(day.tm_mon + 1) + "月" +
                         std::to_string(day.tm_mday) + "日";
    std::string text;
    if (auto records = loadDeliveryRecords(store)) {
        std::set<std::string> orders;
        long cards = 0;
        for (const DeliveryRecord& r : *records) {
            if (r.deliveredAt.rfind(prefix, 0) != 0) continue;
            orders.insert(r.orderNumber);
            ++cards;
        }
        text += "今日发货 " + std::to_string(orders.size()) + " 单，发出卡密 " + std::to_string(cards) + " 张";
    } else {
        text += "发货记录无法读取";
    }
    if (auto items = loadMonitoredItems(store)) {
        text += "\n库存：";
        if (items->empty()) text += "无监控宝贝";
        for (const MonitoredItem& item : *items) {
            auto left = countStockCards(store, item.name);
            text += "\n- " + item.name + "：" + (left ? std::to_string(*left) + " 张" : std::string("无法读取"));
        }
    }
    return text;
}

}  // namespace vartelo::notify
