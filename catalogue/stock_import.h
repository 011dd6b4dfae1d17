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
// The same, with the 1-based line of each card in the text.
std::vector<StockCard> stockCardsFromText(std::string_view text, const std::string& itemName,
                                          std::vector<std::size_t>& lines);

// The indexes of the cards whose secret or number has the shape of a sealed
// value (a backup's sealed file read back, say): never a card code, never
// imported.
std::vector<std::size_t> sealedLookingCards(const std::vector<StockCard>& cards);

// Why an import was refused, for the seller: each refused card by its line
// (and its number), at most a screenful of them. lines as stockCardsFromText
// gives them; sealed from sealedLookingCards; duplicates from importStockCards.
std::string stockImportRefusalText(const std::vector<StockCard>& cards, const std::vector<std::size_t>& lines,
                                   const std::vector<std::size_t>& sealed,
                                   const std::vector<StockImport::Duplicate>& duplicates);

}  // namespace vartelo
