#pragma once
// The text that 旺旺重发 sends a buyer again: built from the cells of one
// records-grid row. It differs from the first delivery's text on purpose, so
// that the seller's chat history shows which message was a resend.

#include <string>

namespace vartelo {

// Lines joined by CR LF, no CR LF after the last line. The quantity, the note
// and the order number are never part of it.
std::string buildResendText(const std::string& itemName, const std::string& cardNumber, const std::string& cardSecret);

}  // namespace vartelo
