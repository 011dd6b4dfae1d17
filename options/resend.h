#pragma once
// 旺旺重发 of one delivered card for an item with its own 发货模板: the buyer
// gets the template's text again with that card; without a template the
// house resend text (records/resend_text.h) stays.

#include <optional>
#include <string>

namespace vartelo {

class RecordTableStore;

struct ResendRow {
    std::string itemName, orderNumber, buyerNick, cardNumber, cardSecret;
    int quantity = 0;
};

// nullopt when the row's item has no template (or it cannot be read).
std::optional<std::string> templatedResendText(RecordTableStore& store, const ResendRow& row);

}  // namespace vartelo
