#pragma once
// What the answer to the pending-orders request says about the session and the
// marketplace. Only the list page itself carries the sold-items list's page
// title; the login page (where a logged-out request ends, after the redirect)
// and any other page do not, so an empty list is told from a lost session.

#include <string>
#include <vector>

namespace vartelo {

struct HttpResult;
class HttpEngine;
class OrderPagePatterns;
struct PendingOrder;
struct SkippedBlock;

inline constexpr const char* kPendingListMarker = "已卖出的宝贝";

enum class ListAnswer { List, LoginEnded, Unreachable };

struct PendingListCheck {
    ListAnswer answer = ListAnswer::List;
    std::string reason;         // for Unreachable: the status or libcurl's words
    bool pageTooLarge = false;  // the answer passed the engine's body limit and was not read
};

PendingListCheck checkPendingListAnswer(const HttpResult& result, const std::string& utf8Page);

// GET the pending-shipment list, tell what came back, and cut a list page into
// orders (orders stays empty for any other answer); blocks that lack a field go
// to `skipped` when given.
PendingListCheck scanPendingOrdersChecked(HttpEngine& http, const std::string& pendingListUrl,
                                          const OrderPagePatterns& patterns, std::vector<PendingOrder>& orders,
                                          std::vector<SkippedBlock>* skipped = nullptr);

}  // namespace vartelo
