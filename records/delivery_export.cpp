#include "records/delivery_export.h"

namespace vartelo {

std::optional<std::map<long long, DeliveryState>> unfinishedStatesBySeq(RecordTableStore& store) {
    const auto unfinished = loadUnfinishedDeliveries(store);
    if (!unfinished) return std::nullopt;
    std::map<long long, DeliveryState> states;
    for (const auto& u : *unfinished)
        for (const auto& r : u.records) states[r.seq] = u.state;
    return states;
}

std::vector<std::string> deliveryExportTitles() {
    std::vector<std::string> titles = tables::deliveredCards().fields;
    titles.push_back("状态");
    return titles;
}

std::string deliveryStateText(const std::map<long long, DeliveryState>& states, const DeliveryRecord& record) {
    const auto it = states.find(record.seq);
    return deliveryStateCaption(it == states.end() ? DeliveryState::Confirmed : it->second);
}

std::vector<std::string> deliveryExportRow(const std::map<long long, DeliveryState>& states,
                                           const DeliveryRecord& record) {
    std::vector<std::string> row = fieldsOf(record);
    row.push_back(deliveryStateText(states, record));
    return row;
}

}  // namespace vartelo
