#include "catalogue/stock_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vartelo {
namespace {

struct ImportCase {
    const char* what;
    std::string text;
    std::vector<CardLine> cards;
};

// "卡密 卡号" per line; every rule of the card box, one row each.
const std::vector<ImportCase>& importCases() {
    static const std::vector<ImportCase> cases = {
        {"two words: secret then number", "s1 n1", {{"s1", "n1"}}},
        {"one word: number 0", "s1", {{"s1", "0"}}},
        {"third word dropped", "s1 n1 extra", {{"s1", "n1"}}},
        {"many words: only the first two", "s1 n1 x y z", {{"s1", "n1"}}},
        {"two spaces: empty number", "s1  n1", {{"s1", ""}}},
        {"leading space: empty secret", " n1", {{"", "n1"}}},
        {"trailing space adds no word", "s1 ", {{"s1", "0"}}},
        {"two trailing spaces: one empty word", "s1  ", {{"s1", ""}}},
        {"lone space: one empty word", " ", {{"", "0"}}},
        {"final CR LF adds no line", "s1 n1\r\n", {{"s1", "n1"}}},
        {"empty text", "", {}},
        {"only CR LF", "\r\n", {}},
        {"lone LF stays in the word", "s1\nn1 n2", {{"s1\nn1", "n2"}}},
        {"lone CR stays in the word", "s1\rn1", {{"s1\rn1", "0"}}},
        {"CR before CR LF stays", "s1\r\r\ns2", {{"s1\r", "0"}, {"s2", "0"}}},
        {"full-width space is no separator", "s1\xE3\x80\x80n1", {{"s1\xE3\x80\x80n1", "0"}}},
        {"tab is no separator", "s1\tn1", {{"s1\tn1", "0"}}},
        {"same line twice: two cards", "s1 n1\r\ns1 n1", {{"s1", "n1"}, {"s1", "n1"}}},
        {"lines in order", "a 1\r\nb 2\r\nc", {{"a", "1"}, {"b", "2"}, {"c", "0"}}},
        {"empty line between lines adds no card", "a 1\r\n\r\nb 2", {{"a", "1"}, {"b", "2"}}},
        {"text starting with a line break", "\r\na 1", {{"a", "1"}}},
        {"empty last line before final CR LF", "a 1\r\n\r\n", {{"a", "1"}}},
        {"Chinese words", "卡密甲 卡号乙", {{"卡密甲", "卡号乙"}}},
    };
    return cases;
}

TEST(StockImport, CardLinesFollowTheBoxRules) {
    for (const ImportCase& c : importCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseCardLines(c.text), c.cards);
    }
}

// The shortcut that stops after two words must agree with the full word split.
TEST(StockImport, LineParseAgreesWithWordSplit) {
    for (const ImportCase& c : importCases()) {
        for (std::string_view line : splitCardLines(c.text)) {
            SCOPED_TRACE(std::string(line));
            const auto words = splitCardWords(line);
            CardLine card;
            ASSERT_EQ(parseCardLine(line, card), !words.empty());
            if (words.empty()) continue;
            EXPECT_EQ(card.secret, words[0]);
            EXPECT_EQ(card.number, words.size() >= 2 ? std::string(words[1]) : std::string("0"));
        }
    }
}

TEST(StockImport, WordSplit) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(splitCardWords("a b"), (Words{"a", "b"}));
    EXPECT_EQ(splitCardWords("a  b"), (Words{"a", "", "b"}));
    EXPECT_EQ(splitCardWords(" a"), (Words{"", "a"}));
    EXPECT_EQ(splitCardWords("a "), (Words{"a"}));
    EXPECT_EQ(splitCardWords(""), Words{});
}

TEST(StockImport, CardsAreFiledUnderTheItem) {
    const auto cards = stockCardsFromText("s1 n1\r\n\r\ns2", "宝贝 ");
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].itemName, "宝贝 ");
    EXPECT_EQ(cards[0].cardSecret, "s1");
    EXPECT_EQ(cards[0].cardNumber, "n1");
    EXPECT_EQ(cards[1].itemName, "宝贝 ");
    EXPECT_EQ(cards[1].cardSecret, "s2");
    EXPECT_EQ(cards[1].cardNumber, "0");
}

TEST(StockImport, LargePasteKeepsEveryLine) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "secret" + std::to_string(i) + " number" + std::to_string(i) + "\r\n";
    const auto cards = stockCardsFromText(text, "item");
    ASSERT_EQ(cards.size(), 100000u);
    EXPECT_EQ(cards.front().cardSecret, "secret0");
    EXPECT_EQ(cards.back().cardNumber, "number99999");
}

}  // namespace
}  // namespace vartelo
