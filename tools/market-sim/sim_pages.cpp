#include "tools/market-sim/sim_pages.h"

#include <algorithm>
#include <utility>

#include "net/text_encoding.h"

namespace vartelo::marketsim {

namespace {

// Each line of every page ends with this, whether it is written through Lines or appended
// directly.
constexpr const char* kCrLf = "\r\n";

// The indentation of the real page's total cell: 16 spaces, 4 tabs, 4 spaces.
const std::string kCellIndent = std::string(16, ' ') + std::string(4, '\t') + std::string(4, ' ');

// The meta tag declares gbk although the string is built in UTF-8; only the Gbk render converts
// the bytes to match it. The title goes in unescaped.
std::string pageHead(const std::string& title) {
    std::string page;
    page += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">";
    page += kCrLf;
    page += "<html>";
    page += kCrLf;
    page += "<head>";
    page += kCrLf;
    page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />";
    page += kCrLf;
    page += "<title>" + title + "</title>";
    page += kCrLf;
    page += "</head>";
    page += kCrLf;
    page += "<body>";
    page += kCrLf;
    return page;
}

std::string pageFoot() {
    return std::string("</body>") + kCrLf + "</html>" + kCrLf;
}

// One label/value pair per option part: "颜色分类：红色" keeps its label,
// a bare value is shown under "规格：".
std::vector<std::pair<std::string, std::string>> optionPairs(const std::string& option) {
    // Both marks are several bytes in UTF-8, so every step advances by size() rather than by 1.
    // For example, "颜色分类：红色；XL" gives ("颜色分类：", "红色") and ("规格：", "XL"), because the label keeps
    // its colon. A trailing "；" sets at to size() and adds nothing, but "a；；b" adds an empty value
    // under "规格：".
    static const std::string kColon = "：", kSeparator = "；";
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t at = 0;
    while (at < option.size()) {
        std::size_t end = option.find(kSeparator, at);
        if (end == std::string::npos) end = option.size();
        const std::string part = option.substr(at, end - at);
        const std::size_t colon = part.find(kColon);
        if (colon == std::string::npos) {
            pairs.emplace_back("规格：", part);
        } else {
            pairs.emplace_back(part.substr(0, colon + kColon.size()), part.substr(colon + kColon.size()));
        }
        at = end + kSeparator.size();
    }
    return pairs;
}

// Each call appends one line plus CRLF. take() moves the text out, so it is called once, after the
// last line.
class Lines {
public:
    void operator()(const std::string& text) {
        m_text += text;
        m_text += kCrLf;
    }
    std::string take() { return std::move(m_text); }

private:
    std::string m_text;
};

void titleLink(Lines& line, const std::string& indent, const std::string& title) {
    line(indent + "<a style=\"line-height:16px;\" target=\"_blank\" title=\"" + title + "\" href=\"/item.htm\">" +
         title + "</a>");
}

// Only the li tags follow indent. The price line always uses kCellIndent plus a tab, with no space
// before "×": price "12.50" and quantity "2" show as "12.50× 2".
void totalCell(Lines& line, const std::string& indent, const SimOrder& order) {
    line(indent + "<li class=\"total\">");
    line(kCellIndent + "\t" + order.price + "× " + order.quantity);
    line(kCellIndent + "</li>");
}

// The props div appears only for a non-empty option, and the refund span only while
// refundRequested is set.
void optionsAndRefund(Lines& line, const std::string& indent, const SimOrder& order) {
    if (!order.option.empty()) {
        line(indent + "<div class=\"props\">");
        for (const auto& [label, value] : optionPairs(order.option))
            line(indent + "    <p><label>" + label + "</label><span>" + value + "</span></p>");
        line(indent + "</div>");
    }
    if (order.refundRequested) line(indent + "<span class=\"refund-state\">" + kRefundRequestedText + "</span>");
}

// The nick goes into the attribute as it is; the separating ampersands are written as &amp;.
void nickSpan(Lines& line, const std::string& indent, const std::string& nick) {
    line(indent + "<span class=\"ww ww:token\" ww:params=\"nick=" + nick +
         "&amp;encode=true&amp;display=inline\"></span>");
}

// Each order gets its own block with its own number, buyer and 发货 link carrying trade_id and
// order_id. Orders sharing a number therefore repeat that head here, whereas the trades layout
// shows it once.
std::string itemsBlock(const SimOrder& order) {
    Lines line;
    line("<div class=\"order-item\">");
    line("    <div class=\"order-hd\">");
    line("        <span class=\"order-number\">订单编号：" + order.orderNumber + "</span>");
    nickSpan(line, "        ", order.buyerNick);
    line("    </div>");
    line("    <ul class=\"order-bd\">");
    line("        <li class=\"title\">");
    titleLink(line, "            ", order.itemTitle);
    optionsAndRefund(line, "            ", order);
    line("        </li>");
    totalCell(line, "        ", order);
    line("        <li class=\"action\"><a href=\"/user/consign.htm?trade_id=" + order.orderNumber +
         "&amp;order_id=" + order.orderId + "&amp;tab=1\">发货</a></li>");
    line("    </ul>");
    line("</div>");
    return line.take();
}

// A trade: its number, buyer and 发货 button once in the head's info line,
// then one detail row per sub-order holding that sub-order's own fields.
std::string tradeBody(const std::vector<const SimOrder*>& subOrders) {
    // subOrders must not be empty, since front() is read. tradesPage only ever passes groups that
    // hold at least one order. The head takes its number and buyer from this first entry.
    const SimOrder& first = *subOrders.front();
    Lines line;
    line("<tbody class=\"j_expressTbody\">");
    line("    <tr class=\"trade-hd\"><td colspan=\"4\">");
    line("        <div class=\"info\">");
    line("            <span class=\"order-number\">订单编号：" + first.orderNumber + "</span>");
    nickSpan(line, "            ", first.buyerNick);
    // The head's 发货 link carries only trade_id; each sub-order's order_id appears in its own 详情
    // link below.
    line("            <a class=\"btn j_consignBtn\" href=\"/user/consign.htm?trade_id=" + first.orderNumber +
         "\">发货</a>");
    line("        </div>");
    line("    </td></tr>");
    for (const SimOrder* order : subOrders) {
        line("    <tr class=\"orderdetail\">");
        line("        <td class=\"item\">");
        titleLink(line, "            ", order->itemTitle);
        optionsAndRefund(line, "            ", *order);
        line("        </td>");
        line("        <td class=\"price\"><ul>");
        totalCell(line, "            ", *order);
        line("        </ul></td>");
        line("        <td class=\"detail\"><a href=\"/trade/detail/trade_item_detail.htm?trade_id=" +
             order->orderNumber + "&amp;order_id=" + order->orderId + "&amp;from=consign\">详情</a></td>");
        line("    </tr>");
    }
    line("</tbody>");
    return line.take();
}

// Gives the order's six fragments one after another, with no enclosing element, and a <br /> after
// the 发货 link as the only divider.
std::string flatOrder(const SimOrder& order) {
    Lines line;
    line("<span class=\"order-number\">订单编号：" + order.orderNumber + "</span>");
    nickSpan(line, "", order.buyerNick);
    titleLink(line, "", order.itemTitle);
    totalCell(line, "", order);
    line("<a href=\"/user/consign.htm?trade_id=" + order.orderNumber + "&amp;order_id=" + order.orderId +
         "&amp;tab=1\">发货</a>");
    line("<br />");
    return line.take();
}

// Trades keep the order in which each number first appears. For example, numbers A, B, A give the
// trade A holding the first and third orders, then the trade B. The pointers refer into pending,
// which outlives this call.
std::string tradesPage(const std::vector<SimOrder>& pending) {
    // Orders that share an order number are one trade, wherever they stand.
    std::vector<std::vector<const SimOrder*>> trades;
    for (const SimOrder& order : pending) {
        auto same = std::find_if(trades.begin(), trades.end(),
                                 [&](const auto& t) { return t.front()->orderNumber == order.orderNumber; });
        if (same == trades.end()) {
            trades.push_back({&order});
        } else {
            same->push_back(&order);
        }
    }
    std::string page = pageHead(kTradesPageTitle);
    page += "<table id=\"J_Express\" class=\"express-list\">";
    page += kCrLf;
    page += "<thead><tr><th>宝贝</th><th>单价</th><th>操作</th></tr></thead>";
    page += kCrLf;
    for (const auto& trade : trades) page += tradeBody(trade);
    page += "</table>";
    page += kCrLf;
    return page + pageFoot();
}

}  // namespace

// These names are the ones --page-layout and layoutFromName accept. The empty string is reached
// only for a value outside the enum.
const char* layoutName(PageLayout layout) {
    switch (layout) {
        case PageLayout::Trades:
            return "trades";
        case PageLayout::Items:
            return "items";
        case PageLayout::Flat:
            return "flat";
    }
    return "";
}

// Matches exactly and case-sensitively against layoutName; any other text gives nullopt, which
// main reports as a usage error.
std::optional<PageLayout> layoutFromName(const std::string& name) {
    for (PageLayout layout : {PageLayout::Trades, PageLayout::Items, PageLayout::Flat})
        if (name == layoutName(layout)) return layout;
    return std::nullopt;
}

// Orders appear in the order of pending. An empty list still gives a full page whose list is
// empty. The items and flat layouts share one title.
std::string renderOrderListPage(const std::vector<SimOrder>& pending, PageLayout layout) {
    switch (layout) {
        case PageLayout::Trades:
            return tradesPage(pending);
        case PageLayout::Items: {
            std::string page = pageHead("已卖出的宝贝 - 等待发货");
            page += "<div id=\"J_OrderList\">";
            page += kCrLf;
            for (const SimOrder& order : pending) page += itemsBlock(order);
            page += "</div>";
            page += kCrLf;
            return page + pageFoot();
        }
        case PageLayout::Flat: {
            std::string page = pageHead("已卖出的宝贝 - 等待发货");
            for (const SimOrder& order : pending) page += flatOrder(order);
            return page + pageFoot();
        }
    }
    return {};
}

// The whole page is converted in one pass after rendering, so no builder deals with GBK.
std::string renderOrderListPageGbk(const std::vector<SimOrder>& pending, PageLayout layout) {
    return utf8ToGbk(renderOrderListPage(pending, layout));
}

std::string renderLoginPage() {
    // Laid out as the real login page is: a wide picture on the left, the form
    // on the right. The program shows this page with its left 400 pixels
    // beyond the window's left edge, which only the picture may lose.
    std::string page = pageHead("淘宝网 - 淘！我喜欢");
    page += "<style type=\"text/css\">";
    page += "body{margin:0;font-family:sans-serif;}";
    page += "#J_LoginPage{display:flex;justify-content:space-between;align-items:flex-start;}";
    page +=
        "#J_Banner{flex:1 1 auto;min-width:360px;height:420px;padding:40px;box-sizing:border-box;color:#fff;"
        "font-size:40px;background:linear-gradient(135deg,#ff5000,#ff9a00);}";
    // With flex 0 0 the form box keeps its 300px and never shrinks, so a narrower window takes
    // width from the banner alone.
    page += "#J_LoginBox{flex:0 0 300px;margin:24px 48px 0 24px;padding:20px;border:1px solid #ddd;}";
    page += "#J_LoginBox input{display:block;width:100%;box-sizing:border-box;margin:8px 0;height:32px;}";
    page += "</style>";
    page += kCrLf;
    page += "<div id=\"J_LoginPage\">";
    page += "<div id=\"J_Banner\">淘宝网<br />淘！我喜欢</div>";
    page += "<div id=\"J_LoginBox\">";
    page += kCrLf;
    // The field names TPL_username and TPL_password and the submit id J_SubmitStatic are what the
    // form carries to /login.
    page += "<form id=\"J_StaticForm\" method=\"post\" action=\"/login\">";
    page += kCrLf;
    page += "<input type=\"text\" name=\"TPL_username\" />";
    page += kCrLf;
    page += "<input type=\"password\" name=\"TPL_password\" />";
    page += kCrLf;
    page += "<input type=\"submit\" id=\"J_SubmitStatic\" value=\"登 录\" />";
    page += kCrLf;
    page += "</form>";
    page += kCrLf;
    page += "</div></div>";
    page += kCrLf;
    return page + pageFoot();
}

// The seller's name goes into the greeting unescaped. The submit input is the one carrying name
// and value "确认".
std::string renderMyTaobaoPage(const std::string& seller) {
    std::string page = pageHead("我的淘宝");
    page += "<p>欢迎您，" + seller + "</p>";
    page += kCrLf;
    page += "<form method=\"post\" action=\"/confirm\">";
    page += kCrLf;
    page += "<input type=\"submit\" name=\"确认\" value=\"确认\" />";
    page += kCrLf;
    page += "</form>";
    page += kCrLf;
    return page + pageFoot();
}

// It is built by renderMessagePage and so carries no form at all.
std::string renderConfirmedPage() {
    return renderMessagePage("我的淘宝", "已确认");
}

// "确认" appears only in the title attribute; the visible value is "提交".
std::string renderConfirmByTitlePage() {
    std::string page = pageHead("确认");
    page += "<form method=\"post\" action=\"/confirm\">";
    page += "<input type=\"submit\" title=\"确认\" value=\"提交\" />";
    page += "</form>";
    page += kCrLf;
    return page + pageFoot();
}

// Both controls show "确认", the input through its value and the button through its content, and
// neither has a name, id or title.
std::string renderConfirmByTextPage() {
    std::string page = pageHead("确认");
    page += "<form method=\"post\" action=\"/confirm\">";
    page += "<input type=\"submit\" value=\"确认\" /><button type=\"submit\">确认</button>";
    page += "</form>";
    page += kCrLf;
    return page + pageFoot();
}

// Both title and text are inserted unescaped.
std::string renderMessagePage(const std::string& title, const std::string& text) {
    return pageHead(title) + "<p>" + text + "</p>" + kCrLf + pageFoot();
}

}  // namespace vartelo::marketsim
