#pragma once
// Turning pasted or typed card lines into stock cards. "卡密 卡号" per line:
// the secret first, then the number. Shared by the stock page and the
// command-line import, so both read a file the same way.

#include <string>
#include <string_view>
#include <vector>

#include "store/tables.h"

namespace vartelo {

struct CardLine {
    std::string secret;  // 宝贝卡密
    std::string number;  // 宝贝卡号
    bool operator==(const CardLine&) const = default;
};

// Lines end only at CR LF; a lone CR or LF is part of the line. A trailing CR LF
// starts no further line, and an empty text has no line.
std::vector<std::string_view> splitCardLines(std::string_view text);

// Words end at every half-width space: "a  b" has an empty middle word and " a"
// an empty first word, while a space at the very end starts no word. Full-width
// spaces (and tabs) belong to the word.
std::vector<std::string_view> splitCardWords(std::string_view line);

// The card of one line, or false when the line holds no word at all (an empty
// line), which would otherwise become a card with neither secret nor number.
bool parseCardLine(std::string_view line, CardLine& card);

std::vector<CardLine> parseCardLines(std::string_view text);

// Every card of the text, filed under itemName, in line order.
std::vector<StockCard> stockCardsFromText(std::string_view text, const std::string& itemName);

}  // namespace vartelo
