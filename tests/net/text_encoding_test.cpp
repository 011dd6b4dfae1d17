// GBK in and out, and the percent-encoding of form and query values.

#include "net/text_encoding.h"

#include <gtest/gtest.h>

namespace vartelo {
namespace {

TEST(TextEncoding, MemoPlaceholderEncodesToTheMarketplacesForm) {
    EXPECT_EQ(
        percentEncodeGbk("您可以在此输入备忘信息（仅卖家自己可见）。"),
        "%C4%FA%BF%C9%D2%D4%D4%DA%B4%CB%CA%E4%C8%EB%B1%B8%CD%FC%D0%C5%CF%A2%A3%A8%BD%F6%C2%F4%BC%D2%D7%D4%BC%BA%BF"
        "%C9%BC%FB%A3%A9%A1%A3");
    EXPECT_EQ(percentEncodeGbk("很好"), "%BA%DC%BA%C3");
}

TEST(TextEncoding, UnreservedCharactersPassEverythingElseIsEscaped) {
    EXPECT_EQ(percentEncodeUnreserved("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(percentEncodeUnreserved("1&order_id=2 /?#"), "1%26order_id%3D2%20%2F%3F%23");
    EXPECT_EQ(percentEncodeUnreserved(std::string("\x00\xff", 2)), "%00%FF");
}

TEST(TextEncoding, GbkPageBecomesUtf8UpToTheFirstZeroByte) {
    const std::string gbk =
        "\xB6\xA9\xB5\xA5\xB1\xE0\xBA\xC5\xA3\xBA"
        "42\xA1\xC1 2";
    EXPECT_EQ(gbkToUtf8(gbk), "订单编号：42× 2");
    EXPECT_EQ(gbkToUtf8(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(gbkToUtf8(""), "");
}

TEST(TextEncoding, BrokenGbkIsMarkedAndReadingGoesOn) {
    EXPECT_EQ(gbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A lead byte cut off at the end of the page.
    EXPECT_EQ(gbkToUtf8("ab\xB6"), "ab\xEF\xBF\xBD");
}

TEST(TextEncoding, CharactersGbkLacksBecomeQuestionMarks) {
    EXPECT_EQ(utf8ToGbk("买家😀x"), "\xC2\xF2\xBC\xD2?x");
    EXPECT_EQ(utf8ToGbk("a\xC3(b"), "a?(b");
    EXPECT_EQ(utf8ToGbk(gbkToUtf8("\xC2\xF2\xBC\xD2")), "\xC2\xF2\xBC\xD2");
}

}  // namespace
}  // namespace vartelo
