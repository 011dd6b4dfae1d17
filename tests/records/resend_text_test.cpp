#include "records/resend_text.h"

#include <gtest/gtest.h>

namespace vartelo {
namespace {

const std::string kRule = "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆";
const std::string kFooter = "◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆";

TEST(ResendText, IsTheSixLinesJoinedByCrLf) {
    EXPECT_EQ(buildResendText("QQ币10元", "N123", "S456"),
              kRule + "\r\nQQ币10元\r\n\r\n卡号：N123\r\n卡密：S456\r\n" + kFooter);
}

TEST(ResendText, FirstLineIsTwentyEightDiamondsAndNothingTrailsTheLastLine) {
    const std::string text = buildResendText("a", "b", "c");
    std::string rule;
    for (int i = 0; i < 28; ++i) rule += "\xE2\x97\x86";  // U+25C6
    EXPECT_EQ(text.substr(0, text.find("\r\n")), rule);
    EXPECT_EQ(text.substr(text.rfind("\r\n") + 2), kFooter);
}

TEST(ResendText, EmptyFieldsLeaveTheirLabelsAlone) {
    const std::string text = buildResendText("", "", "");
    EXPECT_EQ(text, kRule + "\r\n\r\n\r\n卡号：\r\n卡密：\r\n" + kFooter);
}

TEST(ResendText, CellTextsAreCopiedByteForByte) {
    // Line breaks and odd bytes inside a cell are the cell's own: nothing is
    // trimmed, escaped or re-encoded.
    const std::string name = " 商品\r\n名 ";
    const std::string number = "a&b?c=d";
    const std::string secret = std::string("x\0y", 3);
    EXPECT_EQ(buildResendText(name, number, secret),
              kRule + "\r\n" + name + "\r\n\r\n卡号：" + number + "\r\n卡密：" + secret + "\r\n" + kFooter);
}

}  // namespace
}  // namespace vartelo
