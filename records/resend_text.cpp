#include "records/resend_text.h"

#include "options/buyer_texts.h"

namespace vartelo {

std::string buildResendText(const std::string& itemName, const std::string& cardNumber, const std::string& cardSecret) {
    std::string text;
    text.reserve(256 + itemName.size() + cardNumber.size() + cardSecret.size());
    text += kBuyerTextRule;
    text += "\r\n";
    text += itemName;
    text += "\r\n\r\n卡号：";
    text += cardNumber;
    text += "\r\n卡密：";
    text += cardSecret;
    text += "\r\n";
    text += kBuyerTextBanner;
    return text;
}

}  // namespace vartelo
