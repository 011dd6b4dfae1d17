#pragma once
// Low-stock thresholds: an item at or below its threshold is a problem.

namespace vartelo {

class SettingsFile;

// The threshold of items without one of their own (setting 库存预警/默认预警数量).
long long defaultStockThreshold(const SettingsFile& settings);

}  // namespace vartelo
