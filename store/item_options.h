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

enum class OptionChange { Done, Taken, Gone, TableError };
// Gives record n (still named expectedName) another option; its cards in stock
// and its own settings go with it. Taken when another item of the title has
// that option already.
OptionChange changeItemOption(RecordTableStore& store, long long n, const std::string& expectedName,
                              const std::string& newOption);

}  // namespace vartelo
