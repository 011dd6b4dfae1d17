#include "records/resend_text.h"

namespace vartelo {

namespace {
constexpr const char* kRule = "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆";  // 28 diamonds
constexpr const char* kFooter = "◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆";
}  // namespace

std::string buildResendText(const std::string& itemName, const std::string& cardNumber, const std::string& cardSecret) {
    std::string text;
    text.reserve(256 + itemName.size() + cardNumber.size() + cardSecret.size());
    text += kRule;
    text += "\r\n";
    text += itemName;
    text += "\r\n\r\n卡号：";
    text += cardNumber;
    text += "\r\n卡密：";
    text += cardSecret;
    text += "\r\n";
    text += kFooter;
    return text;
}

}  // namespace vartelo
