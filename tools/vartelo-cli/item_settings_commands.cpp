// items set NAME KEY VALUE: the per-item settings, one row per key, each with
// what it accepts and where it goes.

#include <functional>
#include <optional>

#include "commands.h"
#include "health/stock_alerts.h"
#include "held/hold_rules.h"
#include "store/item_options.h"
#include "store/item_settings.h"
#include "store/tables.h"

namespace vartelo::cli {

namespace {

// A whole number of at most nine digits; empty is nullopt through `blank`.
std::optional<long long> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

struct ItemKey {
    const char* name;
    const char* allowed;  // what the seller may type, for the refusal
    // Empty when the value is accepted and written; otherwise what went wrong
    // ("" + allowed is shown for a value refused).
    std::function<std::optional<bool>(Context&, const std::string& item, const std::string& option, long long record,
                                      const std::string& value)>
        apply;  // nullopt: refused; false: the table failed
};

std::optional<bool> setPurchaseLimit(Context& ctx, const std::string& item, const std::string&, long long record,
                                     const std::string& value) {
    const auto limit = value.empty() ? std::optional<long long>(0) : wholeNumber(value);
    if (!limit) return std::nullopt;
    auto current = readMonitoredItem(ctx.store, record);
    if (!current) return false;
    current->purchaseLimit = static_cast<int>(*limit);
    return writeMonitoredItemIfNamed(ctx.store, record, item, *current);
}

std::optional<bool> setMinUnitPrice(Context& ctx, const std::string& item, const std::string& option, long long,
                                    const std::string& value) {
    if (value.empty()) return writeItemSetting(ctx.store, item, option, itemkeys::minUnitPrice, "");
    const auto cents = parseYuanCents(value);
    if (!cents) return std::nullopt;
    return writeItemSetting(ctx.store, item, option, itemkeys::minUnitPrice, yuanText(*cents));
}

// Thresholds are kept under the item's label, which names its option.
std::optional<bool> setStockAlert(Context& ctx, const std::string& item, const std::string& option, long long,
                                  const std::string& value) {
    const std::string label = itemLabel(item, option);
    if (value.empty()) return removeStockThresholds(ctx.store, {label});
    const auto threshold = wholeNumber(value);
    if (!threshold) return std::nullopt;
    return writeStockThreshold(ctx.store, label, *threshold);
}

// One row per key; a new per-item setting is one more row.
const std::vector<ItemKey>& itemKeys() {
    static const std::vector<ItemKey> keys{
        {"限拍数量", "a whole number of pieces per order (0 or empty: no limit)", setPurchaseLimit},
        {itemkeys::minUnitPrice, "a price in yuan with up to two decimals, such as 9.90 (empty: no floor)",
         setMinUnitPrice},
        {"库存预警", "a whole number of cards (empty: the default of the settings)", setStockAlert},
    };
    return keys;
}

}  // namespace

int itemsSet(Context& ctx, const Call& call) {
    const std::string& name = call.operands[0];
    const std::string& key = call.operands[1];
    const std::string& value = call.operands[2];
    const std::string option = optionOf(call);
    // A template is checked for its placeholders and has its own answer.
    if (key == itemkeys::deliveryTemplate) return itemsSetTemplate(ctx, name, option, value);
    const ItemKey* found = nullptr;
    for (const ItemKey& k : itemKeys())
        if (key == k.name) found = &k;
    if (!found) {
        std::string known;
        for (const ItemKey& k : itemKeys()) known += (known.empty() ? "" : ", ") + std::string(k.name);
        known += std::string(", ") + itemkeys::deliveryTemplate;
        return failure(ctx, "unknown item setting " + inQuotes(key) + " (known: " + known + ")");
    }
    const auto items = loadMonitoredItems(ctx.store);
    if (!items) return tableFailure(ctx, tables::monitoredItems());
    long long record = 0;
    for (std::size_t i = 0; i < items->size() && record == 0; ++i)
        if ((*items)[i].name == name && (*items)[i].option == option) record = static_cast<long long>(i) + 1;
    if (record == 0) {
        // The title is monitored only through its options: the setting is one option's.
        const int status = requireMonitoredOption(ctx, name, option);
        return status != kSucceeded ? status
                                    : failure(ctx, inQuotes(name) + " is monitored by option only: name one with --option");
    }
    const auto applied = found->apply(ctx, name, option, record, value);
    if (!applied)
        return failure(ctx, inQuotes(value) + " is not a valid " + found->name + ": expected " + found->allowed);
    if (!*applied) return tableFailure(ctx, tables::monitoredItems());
    ctx.out << name << ": " << found->name << (value.empty() ? " cleared" : " set to " + value) << '\n';
    return kSucceeded;
}

}  // namespace vartelo::cli
