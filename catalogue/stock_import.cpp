/*
 * Turns card text into stock cards. The text is split into lines at CR LF, and each non-empty line
 * yields a secret (its first word) and a number (its second word, or "0" when there is none),
 * filed under the given item. Cards whose values have a sealed shape are picked out. The 1-based
 * lines that stockCardsFromText records let stockImportRefusalText name each sealed or duplicate
 * card by the line it came from.
 */
#include "catalogue/stock_import.h"

#include "store/card_seal.h"

namespace vartelo {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kWordEnd = ' ';
// The number given to a line that holds only a secret.
constexpr std::string_view kSecretOnlyNumber = "0";
}  // namespace

std::vector<std::string_view> splitCardLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The loop stops once start reaches the end, so a trailing CR LF adds nothing, while
    // "a\r\n\r\nb" gives "a", "" and "b".
    while (start < text.size()) {
        const std::size_t end = text.find(kLineEnd, start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + kLineEnd.size();
    }
    return lines;
}

std::vector<std::string_view> splitCardWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    // Likewise, "a  b" gives "a", "" and "b", and a final space adds no word.
    while (start < line.size()) {
        const std::size_t end = line.find(kWordEnd, start);
        if (end == std::string_view::npos) {
            words.push_back(line.substr(start));
            break;
        }
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Words after the second are ignored: "S N x" gives secret S and number N, and " N" gives an empty
// secret with number N.
bool parseCardLine(std::string_view line, CardLine& card) {
    // Only the first two words matter; stop looking once they are known so a
    // long line with many spaces costs no more than a short one.
    if (line.empty()) return false;
    const std::size_t firstEnd = line.find(kWordEnd);
    if (firstEnd == std::string_view::npos) {
        card.secret.assign(line);
        card.number.assign(kSecretOnlyNumber);
        return true;
    }
    card.secret.assign(line.substr(0, firstEnd));
    const std::size_t secondStart = firstEnd + 1;
    if (secondStart >= line.size()) {
        // "secret " - the trailing space starts no second word.
        card.number.assign(kSecretOnlyNumber);
        return true;
    }
    // For "S  N", secondEnd equals secondStart, so the number is empty.
    const std::size_t secondEnd = line.find(kWordEnd, secondStart);
    card.number.assign(line.substr(
        secondStart, secondEnd == std::string_view::npos ? std::string_view::npos : secondEnd - secondStart));
    return true;
}

std::vector<CardLine> parseCardLines(std::string_view text) {
    std::vector<CardLine> cards;
    for (std::string_view line : splitCardLines(text)) {
        CardLine card;
        if (parseCardLine(line, card)) cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<StockCard> stockCardsFromText(std::string_view text, const std::string& itemName) {
    std::vector<std::size_t> lines;
    return stockCardsFromText(text, itemName, lines);
}

std::vector<StockCard> stockCardsFromText(std::string_view text, const std::string& itemName,
                                          std::vector<std::size_t>& cardLines) {
    std::vector<StockCard> cards;
    const auto lines = splitCardLines(text);
    cards.reserve(lines.size());
    cardLines.clear();
    cardLines.reserve(lines.size());
    // Every successful parseCardLine assigns both fields, so reusing parsed after moving them out
    // carries nothing over from the previous line.
    CardLine parsed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!parseCardLine(lines[i], parsed)) continue;
        // i+1 counts empty lines too, so cardLines[k] is the text line of cards[k].
        cardLines.push_back(i + 1);
        StockCard card;
        card.itemName = itemName;
        card.cardSecret = std::move(parsed.secret);
        card.cardNumber = std::move(parsed.number);
        cards.push_back(std::move(card));
    }
    return cards;
}

std::vector<std::size_t> sealedLookingCards(const std::vector<StockCard>& cards) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (looksSealed(cards[i].cardSecret) || looksSealed(cards[i].cardNumber)) found.push_back(i);
    return found;
}

std::string stockImportRefusalText(const std::vector<StockCard>& cards, const std::vector<std::size_t>& lines,
                                   const std::vector<std::size_t>& sealed,
                                   const std::vector<StockImport::Duplicate>& duplicates) {
    // Sealed lines are listed first, and at most 20 entries are shown across both lists.
    constexpr std::size_t kShown = 20;
    const auto lineOf = [&](std::size_t index) {
        // Falls back to index+1 when lines does not cover the index.
        return std::to_string(index < lines.size() ? lines[index] : index + 1);
    };
    std::string text = "这些行没有入库，整批卡密都未入库：\n";
    std::size_t shown = 0;
    for (std::size_t index : sealed) {
        // shown keeps counting across both loops, so once 20 are listed the duplicate loop breaks
        // on its first pass.
        if (shown++ >= kShown) break;
        text += "第 " + lineOf(index) + " 行：是加密后的文本（v1:/v2: 开头），不是卡密本身\n";
    }
    for (const auto& d : duplicates) {
        if (shown++ >= kShown) break;
        text += "第 " + lineOf(d.index) + " 行（卡号 " + cards[d.index].cardNumber + "）：";
        // A positive recordNumber means the card is already in stock; otherwise the card repeats
        // an earlier line of the same batch.
        text += d.recordNumber > 0 ? "库存中已有这张卡（第 " + std::to_string(d.recordNumber) + " 条）\n"
                                   : "与第 " + lineOf(d.earlierIndex) + " 行重复\n";
    }
    // For example, 25 refused lines give 20 entries followed by a total of 25.
    if (sealed.size() + duplicates.size() > kShown)
        text += "……共 " + std::to_string(sealed.size() + duplicates.size()) + " 行\n";
    text += "请删去这些行后再增加入库。";
    return text;
}

}  // namespace vartelo
