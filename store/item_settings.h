#pragma once
// Per-item settings that the item records have no field for (最低单价, 规格,
// 发货模板 ...). They live in 监控宝贝.edb beside the records, in a side table
// of their own, so that the records keep their described fields and any SQLite
// tool still reads them. An item is named by its 宝贝名称 and, for an item
// that sells one option of a listing, that option's text ("" for the plain item).

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vartelo {

class RecordTableStore;

// The keys in use, so that a misspelled one cannot lose a setting silently.
namespace itemkeys {
inline constexpr const char* minUnitPrice = "最低单价";  // yuan, up to two decimals
inline constexpr const char* option = "规格";
inline constexpr const char* deliveryTemplate = "发货模板";
}  // namespace itemkeys

struct ItemSettingRow {
    std::string item;
    std::string option;
    std::string key;
    std::string value;
};

// The settings of one item (key → value); nullopt when the table cannot be read.
std::optional<std::map<std::string, std::string>> readItemSettings(RecordTableStore& store, const std::string& item,
                                                                   const std::string& option = {});
// Every item's settings, in one table use.
std::optional<std::vector<ItemSettingRow>> loadItemSettings(RecordTableStore& store);
// An empty value removes the setting.
bool writeItemSetting(RecordTableStore& store, const std::string& item, const std::string& option,
                      const std::string& key, const std::string& value);
// A rename keeps every setting (of every option) with the item; a deletion takes them away.
bool renameItemSettings(RecordTableStore& store, const std::string& oldName, const std::string& newName);
bool removeItemSettings(RecordTableStore& store, const std::vector<std::string>& items);

}  // namespace vartelo
