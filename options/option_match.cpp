#include "options/option_match.h"

namespace vartelo {

OrderItemMatch matchOrderItem(const std::vector<MonitoredItem>& items, const std::string& title,
                              const std::string& option) {
    bool plain = false, optionItems = false;
    for (const MonitoredItem& item : items) {
        if (item.name != title) continue;
        if (item.option.empty()) {
            plain = true;
            continue;
        }
        optionItems = true;
        if (!option.empty() && item.option == option) return {OrderItemMatch::Kind::Item, option};
    }
    if (optionItems && option.empty()) return {OrderItemMatch::Kind::OptionUnreadable, {}};
    if (plain) return {OrderItemMatch::Kind::Item, {}};
    return {};
}

}  // namespace vartelo
