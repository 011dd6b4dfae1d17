#include "health/pending_list_check.h"

#include "delivery/pending_order_scan.h"
#include "net/http_engine.h"
#include "net/text_encoding.h"

namespace vartelo {

PendingListCheck checkPendingListAnswer(const HttpResult& result, const std::string& utf8Page) {
    if (result.timedOut) return {ListAnswer::Unreachable, "请求超时"};
    if (!result.completed) {
        return {ListAnswer::Unreachable, result.error.empty() ? std::string("连接失败") : result.error};
    }
    if (result.status < 200 || result.status >= 300) {
        return {ListAnswer::Unreachable, "HTTP " + std::to_string(result.status)};
    }
    if (utf8Page.find(kPendingListMarker) == std::string::npos) return {ListAnswer::LoginEnded, {}};
    return {ListAnswer::List, {}};
}

PendingListCheck scanPendingOrdersChecked(HttpEngine& http, const std::string& pendingListUrl,
                                          const OrderPagePatterns& patterns, std::vector<PendingOrder>& orders,
                                          std::vector<SkippedBlock>* skipped) {
    orders.clear();
    HttpRequest request;
    request.url = pendingListUrl;
    request.method = "GET";
    const HttpResult result = http.perform(request);
    if (result.bodyTooLarge) return {ListAnswer::Unreachable, pageTooLargeText(http.maxBodyBytes()), true};
    const std::string page = replaceMdash(gbkToUtf8(result.body));
    PendingListCheck check = checkPendingListAnswer(result, page);
    if (check.answer == ListAnswer::List) orders = patterns.parse(page, skipped);
    return check;
}

}  // namespace vartelo
