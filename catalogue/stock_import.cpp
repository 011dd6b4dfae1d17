#include "catalogue/stock_import.h"

namespace vartelo {

namespace {
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kWordEnd = ' ';
constexpr std::string_view kSecretOnlyNumber = "0";
}  // namespace

std::vector<std::string_view> splitCardLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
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
    std::vector<StockCard> cards;
    const auto lines = splitCardLines(text);
    cards.reserve(lines.size());
    CardLine parsed;
    for (std::string_view line : lines) {
        if (!parseCardLine(line, parsed)) continue;
        StockCard card;
        card.itemName = itemName;
        card.cardSecret = std::move(parsed.secret);
        card.cardNumber = std::move(parsed.number);
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace vartelo
