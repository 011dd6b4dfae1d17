// items set NAME 发货模板 TEXT: the text the buyer gets, checked before it is kept.

#include "commands.h"
#include "options/buyer_text.h"
#include "store/item_settings.h"
#include "store/tables.h"

namespace vartelo::cli {

namespace {

// A shell gives no easy line break: "\n" in the text stands for one.
std::string withLineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int itemsSetTemplate(Context& ctx, const std::string& name, const std::string& option, const std::string& text) {
    if (const int status = requireMonitoredOption(ctx, name, option); status != kSucceeded) return status;
    const std::string value = withLineBreaks(text);
    if (!value.empty()) {
        if (const auto problem = templateProblem(value)) return failure(ctx, *problem);
    }
    if (!writeItemSetting(ctx.store, name, option, itemkeys::deliveryTemplate, value))
        return tableFailure(ctx, tables::monitoredItems());
    ctx.out << (value.empty() ? "Cleared 发货模板 of " : "Set 发货模板 of ") << inQuotes(name);
    if (!option.empty()) ctx.out << " option " << inQuotes(option);
    ctx.out << ".\n";
    return kSucceeded;
}


}  // namespace vartelo::cli
