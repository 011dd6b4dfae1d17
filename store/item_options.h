#pragma once
// The option (规格) of a monitored item, kept in a column beside the item
// record's fields (see tables.h, MonitoredItem::option).

#include <optional>
#include <string>

namespace vartelo {

class RecordTableStore;

// The option of record n while it still carries expectedName; nullopt when it
// does not or the table cannot be read.
std::optional<std::string> monitoredItemOption(RecordTableStore& store, long long n, const std::string& expectedName);

// How an item is named where one name stands for it (pane 3, problems, the
// figures, its own low-stock threshold): "title", or "title（option）" for the
// item of one option of its listing.
std::string itemLabel(const std::string& title, const std::string& option);
// The same in SQL over the columns "宝贝名称" and "规格".
inline constexpr const char* kItemLabelSql =
    R"(("宝贝名称" || CASE WHEN "规格" = '' THEN '' ELSE '（' || "规格" || '）' END))";

enum class OptionChange { Done, Taken, Gone, TableError };
// Gives record n (still named expectedName) another option; its cards in stock
// and its own settings go with it. Taken when another item of the title has
// that option already.
OptionChange changeItemOption(RecordTableStore& store, long long n, const std::string& expectedName,
                              const std::string& newOption);

}  // namespace vartelo
