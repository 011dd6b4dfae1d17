#pragma once
// The delivery records as every export writes them, the command line's and
// the window's: the fields of 已发卡密.edb in field order and 状态, then one row
// per record with where its sub-order stands.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/tables.h"

namespace vartelo {

// The state of each record of an unfinished sub-order, by record seq; every
// other record is shipped. nullopt when the table cannot be read.
std::optional<std::map<long long, DeliveryState>> unfinishedStatesBySeq(RecordTableStore& store);

std::vector<std::string> deliveryExportTitles();
// The state's caption as the seller reads it.
std::string deliveryStateText(const std::map<long long, DeliveryState>& states, const DeliveryRecord& record);
std::vector<std::string> deliveryExportRow(const std::map<long long, DeliveryState>& states,
                                           const DeliveryRecord& record);

}  // namespace vartelo
