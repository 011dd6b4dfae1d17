#pragma once
// The text a buyer gets with the cards: the house text, or the item's own
// 发货模板 with placeholders. Kept as head, card lines and tail so that a
// text too long for one message can be cut between whole card lines.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/tables.h"

namespace vartelo {

// The placeholders a 发货模板 may hold. kCardLines is the only one it must hold:
// a text without the cards would deliver nothing.
namespace placeholders {
inline constexpr const char* itemName = "{宝贝名称}";
inline constexpr const char* option = "{规格}";
inline constexpr const char* orderNumber = "{订单编号}";
inline constexpr const char* buyerNick = "{买家旺旺}";
inline constexpr const char* quantity = "{购买数量}";
inline constexpr const char* cardLines = "{卡密}";
inline constexpr const char* itemNote = "{宝贝备注}";
}  // namespace placeholders

// What the text is made of besides the cards.
struct BuyerTextContext {
    std::string itemName, option, orderNumber, buyerNick, itemNote;
    int quantity = 0;
    bool needsCards = true;        // 是否需要卡密信息: unchecked, a card line carries the number alone
    std::string deliveryTemplate;  // "" for the house text
};

struct BuyerText {
    std::string head;
    std::vector<std::string> lines;  // one per card, each with its own line break where it has one
    std::string tail;

    std::string whole() const;
};

BuyerText composeBuyerText(const BuyerTextContext& context, const std::vector<StockCard>& cards);

// Why a 发货模板 cannot be kept (a message for the seller); nullopt when it can.
std::optional<std::string> templateProblem(const std::string& deliveryTemplate);

// The length of a UTF-8 text as the messenger's input box counts it.
std::size_t utf16Units(std::string_view utf8);

// The text as messages of at most `limit` UTF-16 units each (0: one message),
// cut only between the head, whole card lines and the tail; a single piece
// longer than the limit goes alone. Joined, the parts are the whole text.
std::vector<std::string> splitBuyerText(const BuyerText& text, std::size_t limit);

// The default of 旺旺/单条消息上限: below the 1000 units im-sim's box is run
// with in the tests and that we assume of the real client's box.
inline constexpr std::size_t kDefaultMessageLimit = 900;

}  // namespace vartelo
