/*
 * Builds the text sent with the cards, either the house layout or the item's 发货模板 with its
 * placeholders filled. The result is split into head, one line per card, and tail. templateProblem
 * checks a template before it is saved. splitBuyerText packs these pieces into messages no longer
 * than the limit, measuring each with utf16Units.
 */
#include "options/buyer_text.h"

#include <array>

#include "options/buyer_texts.h"

namespace vartelo {

namespace {

// Every name ends in "}", so none is a prefix of another, and matching by prefix finds at most
// one.
constexpr std::array kPlaceholders{placeholders::itemName,  placeholders::option,   placeholders::orderNumber,
                                   placeholders::buyerNick, placeholders::quantity, placeholders::cardLines,
                                   placeholders::itemNote};

std::string cardLine(const StockCard& card, bool needsCards) {
    std::string line = "卡号：" + card.cardNumber;
    if (needsCards) line += " 卡密：" + card.cardSecret;
    return line;
}

// A seller types line breaks as the editor gives them; the chat takes CR LF,
// as in the house text.
std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\nb" becomes "a\r\nb", while "a\r\nb" is left unchanged. A lone "\r" is kept as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string filled(const std::string& part, const BuyerTextContext& c) {
    std::string out;
    for (std::size_t at = 0; at < part.size();) {
        bool replaced = false;
        if (part[at] == '{') {
            for (const char* name : kPlaceholders) {
                const std::string_view p(name);
                if (part.compare(at, p.size(), p) != 0) continue;
                // {卡密} also matches but adds nothing, so any {卡密} left in a part is removed.
                if (p == placeholders::itemName) out += c.itemName;
                if (p == placeholders::option) out += c.option;
                if (p == placeholders::orderNumber) out += c.orderNumber;
                if (p == placeholders::buyerNick) out += c.buyerNick;
                if (p == placeholders::quantity) out += std::to_string(c.quantity);
                if (p == placeholders::itemNote) out += c.itemNote;
                at += p.size();
                replaced = true;
                break;
            }
        }
        // A "{" that starts no known placeholder is copied as it is.
        if (!replaced) out += part[at++];
    }
    return out;
}

}  // namespace

std::string BuyerText::whole() const {
    std::string text = head;
    for (const std::string& line : lines) text += line;
    return text + tail;
}

BuyerText composeBuyerText(const BuyerTextContext& c, const std::vector<StockCard>& cards) {
    BuyerText text;
    if (c.deliveryTemplate.empty()) {
        text.head = std::string(kBuyerTextRule) + "\r\n" + c.itemName + "\r\n\r\n";
        // In the house text, every card line ends with a line break.
        for (const StockCard& card : cards) text.lines.push_back(cardLine(card, c.needsCards) + "\r\n");
        text.tail = std::string("\r\n\r\n") + kBuyerTextBanner;
        return text;
    }
    const std::string source = withCrLf(c.deliveryTemplate);
    const std::size_t at = source.find(placeholders::cardLines);
    if (at == std::string::npos) {
        // Refused when saved; a template written around the checks still
        // carries the cards, after its own text.
        text.head = filled(source, c) + "\r\n";
    } else {
        // Only the first {卡密} splits the template.
        text.head = filled(source.substr(0, at), c);
        text.tail = filled(source.substr(at + std::string_view(placeholders::cardLines).size()), c);
    }
    for (std::size_t i = 0; i < cards.size(); ++i)
        text.lines.push_back(cardLine(cards[i], c.needsCards) + (i + 1 < cards.size() ? "\r\n" : ""));
    return text;
}

std::optional<std::string> templateProblem(const std::string& t) {
    std::size_t cardLines = 0;
    for (std::size_t at = t.find('{'); at != std::string::npos; at = t.find('{', at + 1)) {
        const std::size_t close = t.find('}', at);
        const std::size_t nextOpen = t.find('{', at + 1);
        // Each "{" needs a "}" before the next "{". For example, "{卡密 {规格}" fails here. A "}" with
        // no "{" is not checked.
        if (close == std::string::npos || (nextOpen != std::string::npos && nextOpen < close))
            return std::string("发货模板中的“{”没有对应的“}”");
        // The name includes both braces, for example "{规格}".
        const std::string name = t.substr(at, close - at + 1);
        bool known = false;
        for (const char* p : kPlaceholders) known = known || name == p;
        if (!known)
            return "发货模板中有未知的占位符：" + name +
                   "。可用的占位符：{宝贝名称} {规格} {订单编号} {买家旺旺} {购买数量} {卡密} {宝贝备注}";
        if (name == placeholders::cardLines) ++cardLines;
    }
    // This also catches an empty template, which holds no {卡密}.
    if (cardLines == 0) return std::string("发货模板必须包含 {卡密}，否则买家收不到卡密");
    if (cardLines > 1) return std::string("发货模板中 {卡密} 只能出现一次");
    return std::nullopt;
}

std::size_t utf16Units(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // Only lead bytes of 0xF0 and above start four-byte sequences, which need a surrogate
        // pair. For example, "卡" counts as 1 unit and an emoji as 2.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::vector<std::string> splitBuyerText(const BuyerText& text, std::size_t limit) {
    // This is the single-message path for limit 0 or for a text that fits.
    if (limit == 0 || utf16Units(text.whole()) <= limit) return {text.whole()};
    std::vector<std::string> pieces;
    if (!text.head.empty()) pieces.push_back(text.head);
    pieces.insert(pieces.end(), text.lines.begin(), text.lines.end());
    if (!text.tail.empty()) pieces.push_back(text.tail);
    std::vector<std::string> parts;
    std::string current;
    std::size_t currentUnits = 0;
    for (const std::string& piece : pieces) {
        const std::size_t units = utf16Units(piece);
        // Packing is greedy, and an empty part never closes, so an oversized piece still gets a
        // part to itself. For example, with a limit of 10, pieces of 6, 5 and 3 units give [6] and
        // [5+3].
        if (!current.empty() && currentUnits + units > limit) {
            parts.push_back(std::move(current));
            current.clear();
            currentUnits = 0;
        }
        current += piece;
        currentUnits += units;
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

}  // namespace vartelo
