#pragma once
// Reading what the stand-ins and vartelo-cli print into the soak's World.
// Every reader skips what it cannot read rather than guess; the checker then
// finds the gap as a broken promise.

#include <string>
#include <vector>

#include "soak/world.h"

namespace vartelo::soak {

// market-sim's GET /__sim/orders.
std::vector<SubOrder> parseSimOrders(const std::string& json);
// market-sim's GET /__sim/requests: the shipment requests among them.
std::vector<ShipmentRequest> parseShipmentRequests(const std::string& json);
// market-sim's GET /__sim/ratings: the tradeID of each.
std::vector<std::string> parseRatedTrades(const std::string& json);
// im-sim's transcript, one JSON object a line.
std::vector<Message> parseTranscript(const std::string& jsonLines);
// `vartelo-cli records list`.
std::vector<RecordRow> parseRecordsList(const std::string& tsv);
// `vartelo-cli stock list`: "n<TAB>item<TAB>number<TAB>secret".
std::vector<Card> parseStockList(const std::string& tsv);
// One field of vartelo-cli's lists back to its text (\\, \t, \n, \r, \xHH).
std::string unescapeListField(const std::string& field);

std::vector<std::string> splitLines(const std::string& text);

}  // namespace vartelo::soak
