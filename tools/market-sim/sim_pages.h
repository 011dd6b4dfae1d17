#pragma once
// The stand-in marketplace's pages, in UTF-8 (the server sends them as GBK).
// The pending-shipment page carries each order in the layout of the real page
// that the program's order-page patterns read; tests that need such a page
// render it here instead of writing the markup again.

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
};

std::string renderOrderListPage(const std::vector<SimOrder>& pending);
// The same page as the marketplace sends it: GBK bytes.
std::string renderOrderListPageGbk(const std::vector<SimOrder>& pending);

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
