/*
 * Sends the pending-shipment GET and sorts the answer into unreachable, login ended or list, then
 * cuts a list page into orders. checkPendingListAnswer looks at timeout, transport failure and
 * status before it looks for a login. scanPendingOrdersChecked decodes the GBK body to UTF-8 and
 * replaces &mdash; before that check, then hands a list page to the patterns.
 */
#include "delivery/pending_list_check.h"

#include "delivery/pending_order_scan.h"
#include "delivery/shipment_confirmation.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "net/text_encoding.h"

namespace vartelo {

std::string listText::unreadOrders(std::size_t count) {
    return "待发货页面有 " + std::to_string(count) + " 个订单无法读取";
}

PendingListCheck checkPendingListAnswer(const HttpResult& result, const std::string& utf8Page,
                                        const std::string& requestUrl, const std::string& loginPageUrl) {
    if (result.timedOut) return {ListAnswer::Unreachable, "请求超时"};
    if (!result.completed) {
        // An empty libcurl error falls back to a fixed text, so reason is never empty here.
        return {ListAnswer::Unreachable, result.error.empty() ? std::string("连接失败") : result.error};
    }
    if (result.status < 200 || result.status >= 300) {
        return {ListAnswer::Unreachable, "HTTP " + std::to_string(result.status)};
    }
    // Without a requestUrl the final URL stands in for it.
    if (answerIsLogin(requestUrl.empty() ? result.finalUrl : requestUrl, result.finalUrl, utf8Page, loginPageUrl) ||
        landedAfterALogin(requestUrl, result.finalUrl)) {
        return {ListAnswer::LoginEnded, {}};
    }
    return {ListAnswer::List, {}};
}

PendingListCheck scanPendingOrdersChecked(HttpEngine& http, const std::string& pendingListUrl,
                                          const OrderPagePatterns& patterns, std::vector<PendingOrder>& orders,
                                          std::vector<SkippedBlock>* skipped, const std::string& loginPageUrl) {
    // Cleared first so orders stays empty for every answer but a readable list.
    orders.clear();
    HttpRequest request;
    request.url = pendingListUrl;
    request.method = "GET";
    const HttpResult result = http.perform(request);
    // An oversized body is never decoded or checked; the seller sees the engine's limit.
    if (result.bodyTooLarge) return {ListAnswer::Unreachable, pageTooLargeText(http.maxBodyBytes()), true};
    const std::string page = replaceMdash(gbkToUtf8(result.body));
    PendingListCheck check = checkPendingListAnswer(result, page, pendingListUrl, loginPageUrl);
    if (check.answer != ListAnswer::List) return check;

    PageReading reading = patterns.read(page);
    // Skipped trades are passed on even when the page as a whole is not understood.
    if (skipped) skipped->insert(skipped->end(), reading.skipped.begin(), reading.skipped.end());
    if (!reading.understood) {
        check.answer = ListAnswer::NotUnderstood;
        check.pageProblem = listText::notUnderstood;
        return check;
    }
    check.unreadOrders = reading.unreadOrders();
    // A partly read page keeps its readable orders but still carries a problem text.
    if (check.unreadOrders > 0) check.pageProblem = listText::unreadOrders(check.unreadOrders);
    orders = std::move(reading.orders);
    return check;
}

}  // namespace vartelo
