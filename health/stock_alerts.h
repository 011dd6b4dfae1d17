#pragma once
// Low-stock thresholds: an item at or below its threshold is a problem. Each
// monitored item may carry its own (库存预警 in the item's attribute box), kept
// in 监控宝贝.edb beside the item records in a table of its own, so that the
// records keep their fields; the rest take the setting's default.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vartelo {

class RecordTableStore;
class SettingsFile;

// The threshold of items without one of their own (setting 库存预警/默认预警数量).
long long defaultStockThreshold(const SettingsFile& settings);

// The item's own threshold; nullopt when it has none or the table cannot be read.
std::optional<long long> readStockThreshold(RecordTableStore& store, const std::string& item);
// Every item's own threshold, in one table use.
std::optional<std::map<std::string, long long>> loadStockThresholds(RecordTableStore& store);
bool writeStockThreshold(RecordTableStore& store, const std::string& item, long long threshold);
// A rename keeps the threshold with the item; a deletion takes it away.
bool renameStockThreshold(RecordTableStore& store, const std::string& oldName, const std::string& newName);
bool removeStockThresholds(RecordTableStore& store, const std::vector<std::string>& items);

}  // namespace vartelo
