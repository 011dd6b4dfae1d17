#include "options/resend.h"

#include "options/buyer_text.h"
#include "store/delivery_parts.h"
#include "store/item_settings.h"
#include "store/tables.h"

namespace vartelo {

std::optional<std::string> templatedResendText(RecordTableStore& store, const ResendRow& row) {
    // Records of older data know no option: the plain item's.
    const std::string option = deliveredOption(store, row.orderNumber, row.itemName).value_or(std::string());
    const auto settings = readItemSettings(store, row.itemName, option);
    if (!settings) return std::nullopt;
    const auto it = settings->find(itemkeys::deliveryTemplate);
    if (it == settings->end() || templateProblem(it->second)) return std::nullopt;
    BuyerTextContext c;
    c.itemName = row.itemName;
    c.option = option;
    c.orderNumber = row.orderNumber;
    c.buyerNick = row.buyerNick;
    c.quantity = row.quantity;
    c.deliveryTemplate = it->second;
    if (const auto items = loadMonitoredItems(store)) {
        for (const MonitoredItem& item : *items) {
            if (item.name != row.itemName || item.option != option) continue;
            c.itemNote = item.note;
            c.needsCards = item.needsCards;
        }
    }
    return composeBuyerText(c, {StockCard{row.itemName, row.cardNumber, row.cardSecret}}).whole();
}

}  // namespace vartelo
