#pragma once
// The stand-in marketplace's pages, in UTF-8 (the server sends them as GBK).
// The pending-shipment page comes in three layouts (README): the trades of the
// real list as public facts describe it, market-sim's own older block per
// order, and the bare fragments with no block markup. Tests that need such a
// page render it here instead of writing the markup again.

#include <optional>
#include <string>
#include <vector>

namespace vartelo::marketsim {

// Fields go into the markup verbatim: they are the page's own characters.
struct SimOrder {
    std::string orderNumber;
    std::string orderId;
    std::string itemTitle;
    std::string price;     // as the total cell shows it, e.g. "12.50"
    std::string quantity;  // e.g. "2"
    std::string buyerNick;
    // The buyer's choice of the listing's options: "红色", or "颜色分类：红色"
    // to name the label; several joined by "；". Empty: none shown.
    std::string option;
    bool refundRequested = false;  // the buyer asked for a refund and it is open
};

enum class PageLayout {
    Trades,  // one tbody per trade, one detail element per sub-order
    Items,   // one element of class order-item per order
    Flat,    // the six fragments of each order, no block markup
};

const char* layoutName(PageLayout layout);
std::optional<PageLayout> layoutFromName(const std::string& name);

// The text an open refund request shows inside its sub-order.
inline constexpr const char* kRefundRequestedText = "买家申请退款";
// The page title of the trades layout; the older layouts carry the sold-items list's.
inline constexpr const char* kTradesPageTitle = "卖家中心 - 发货";

std::string renderOrderListPage(const std::vector<SimOrder>& pending, PageLayout layout = PageLayout::Trades);
// The same page as the marketplace sends it: GBK bytes.
std::string renderOrderListPageGbk(const std::vector<SimOrder>& pending, PageLayout layout = PageLayout::Trades);

std::string renderLoginPage();
// The logged-in seller's page, with the form whose "确认" submit input posts to /confirm.
std::string renderMyTaobaoPage(const std::string& seller);
// The answer to /confirm: no "确认" control, so that a click cannot loop.
std::string renderConfirmedPage();
std::string renderMessagePage(const std::string& title, const std::string& text);
// Pages for the second browser's confirm search, both posting to /confirm: one
// whose submit input is "确认" by its title alone, one whose controls only show
// the text "确认" and carry no such name, id or title.
std::string renderConfirmByTitlePage();
std::string renderConfirmByTextPage();

}  // namespace vartelo::marketsim
