#pragma once
// Which monitored item an order of the pending list belongs to, when a
// listing's options (规格) may be items of their own. An item names its
// title and, optionally, one option text; the order's option text is what
// the page shows in its block (PendingOrder::option).

#include <string>
#include <vector>

#include "store/item_options.h"
#include "store/tables.h"

namespace vartelo {

struct OrderItemMatch {
    enum class Kind {
        Item,              // the order belongs to the item named by (title, option)
        NotMonitored,      // no item takes it
        OptionUnreadable,  // its title has option items but its block showed no option
    } kind = Kind::NotMonitored;
    std::string option;  // of the item it belongs to; "" for the plain item
};

// Byte-for-byte equal option first; else the plain item of the title, which
// takes every option that no item of the title names (so a shop without
// options is matched by title alone). An order without a readable option is
// never guessed onto an item while the title has option items: a listing with
// options always shows the option bought.
OrderItemMatch matchOrderItem(const std::vector<MonitoredItem>& items, const std::string& title,
                              const std::string& option);

}  // namespace vartelo
