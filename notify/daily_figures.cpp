#include "notify/daily_figures.h"

#include "stats/sales_figures.h"
#include "store/delivery_figures.h"
#include "store/tables.h"

namespace vartelo::notify {

std::string dailyFigures(RecordTableStore& store, const std::tm& day) {
    const DayRange today{stats::dayText(day, 0), stats::dayText(day, 1)};
    std::string text;
    if (auto reads = readDeliveryFigures(store, {today}, {}, {})) {
        const DeliveryTotals& t = reads->totals.front();
        text += "今日发货 " + std::to_string(t.orders) + " 单，发出卡密 " + std::to_string(t.cards) + " 张";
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
