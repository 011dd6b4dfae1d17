#include "health/stock_alerts.h"

#include "store/settings_file.h"
#include "store/tables.h"

namespace vartelo {

long long defaultStockThreshold(const SettingsFile& settings) {
    return parseLeadingInt(readSetting(settings, keys::stockAlertDefault));
}

}  // namespace vartelo
