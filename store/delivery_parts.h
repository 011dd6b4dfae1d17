#pragma once
// A sub-order's text that goes out as several messages: how many of them have
// reached the buyer, kept beside its state in 已发卡密.edb. A sub-order found
// Sending with some parts out was stopped between two of its messages: the
// buyer surely lacks cards, so the whole text goes again, from its first part.

#include <optional>
#include <string>

namespace vartelo {

class RecordTableStore;

bool notePartsSent(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId, int parts);
// nullopt when the sub-order is unknown or the table cannot be read.
std::optional<int> partsSentOf(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId);

// The option (规格) of the item whose cards the order number's sub-order of
// that title received; nullopt when none is known or the table cannot be read.
std::optional<std::string> deliveredOption(RecordTableStore& store, const std::string& orderNumber,
                                           const std::string& itemName);

}  // namespace vartelo
