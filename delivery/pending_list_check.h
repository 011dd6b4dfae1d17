#pragma once
// What the answer to the pending-orders request says about the session and the
// marketplace. A lost login is told by the login itself: the request sent on
// to the login page or its host, or a login form in the answer. Every other
// answer in time with a 2xx status is the list, whatever its title; a list the
// scan cannot understand, or reads only in part, is a problem of its own and
// never taken for an empty list.

#include <cstddef>
#include <string>
#include <vector>

namespace vartelo {

struct HttpResult;
class HttpEngine;
class OrderPagePatterns;
struct PendingOrder;
struct SkippedBlock;

enum class ListAnswer {
    List,
    // A 2xx answer that is not the login and shows none of the list's
    // fragments, no trade and no list frame: a page of another layout.
    NotUnderstood,
    LoginEnded,
    Unreachable,
};

// What the seller reads about the list page itself.
namespace listText {
inline constexpr const char* notUnderstood = "待发货页面无法识别（页面格式可能已改变），本轮未发货";
// "待发货页面有 N 个订单无法读取"
std::string unreadOrders(std::size_t count);
}  // namespace listText

struct PendingListCheck {
    ListAnswer answer = ListAnswer::List;
    std::string reason;         // for Unreachable: the status or libcurl's words
    bool pageTooLarge = false;  // the answer passed the engine's body limit and was not read
    // Orders the list shows that gave no PendingOrder (0 for a page read whole).
    std::size_t unreadOrders = 0;
    // What the seller must read about the page this pass: the unread orders,
    // or a page not understood; empty when the page was read whole.
    std::string pageProblem;
};

// requestUrl and loginPageUrl tell a redirect to the login; loginPageUrl may
// be empty (then only a login form tells).
PendingListCheck checkPendingListAnswer(const HttpResult& result, const std::string& utf8Page,
                                        const std::string& requestUrl = {}, const std::string& loginPageUrl = {});

// GET the pending-shipment list, tell what came back, and cut a list page into
// orders (orders stays empty for any other answer); trades that gave no order
// go to `skipped` when given.
PendingListCheck scanPendingOrdersChecked(HttpEngine& http, const std::string& pendingListUrl,
                                          const OrderPagePatterns& patterns, std::vector<PendingOrder>& orders,
                                          std::vector<SkippedBlock>* skipped = nullptr,
                                          const std::string& loginPageUrl = {});

}  // namespace vartelo
