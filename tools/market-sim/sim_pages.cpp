#include "tools/market-sim/sim_pages.h"

#include "net/text_encoding.h"

namespace vartelo::marketsim {

namespace {

constexpr const char* kCrLf = "\r\n";

// The indentation of the real page's total cell: 16 spaces, 4 tabs, 4 spaces.
const std::string kCellIndent = std::string(16, ' ') + std::string(4, '\t') + std::string(4, ' ');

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

std::string orderBlock(const SimOrder& order) {
    std::string block;
    auto line = [&block](const std::string& text) {
        block += text;
        block += kCrLf;
    };
    line("<div class=\"order-item\">");
    line("    <div class=\"order-hd\">");
    line("        <span class=\"order-number\">订单编号：" + order.orderNumber + "</span>");
    line("        <span class=\"ww ww:token\" ww:params=\"nick=" + order.buyerNick +
         "&amp;encode=true&amp;display=inline\"></span>");
    line("    </div>");
    line("    <ul class=\"order-bd\">");
    line("        <li class=\"title\"><a style=\"line-height:16px;\" target=\"_blank\" title=\"" + order.itemTitle +
         "\" href=\"/item.htm\">" + order.itemTitle + "</a></li>");
    line("        <li class=\"total\">");
    line(kCellIndent + "\t" + order.price + "× " + order.quantity);
    line(kCellIndent + "</li>");
    line("        <li class=\"action\"><a href=\"/user/consign.htm?trade_id=" + order.orderNumber +
         "&amp;order_id=" + order.orderId + "&amp;tab=1\">发货</a></li>");
    line("    </ul>");
    line("</div>");
    return block;
}

}  // namespace

std::string renderOrderListPage(const std::vector<SimOrder>& pending) {
    std::string page = pageHead("已卖出的宝贝 - 等待发货");
    page += "<div id=\"J_OrderList\">";
    page += kCrLf;
    for (const SimOrder& order : pending) page += orderBlock(order);
    page += "</div>";
    page += kCrLf;
    return page + pageFoot();
}

std::string renderOrderListPageGbk(const std::vector<SimOrder>& pending) {
    return utf8ToGbk(renderOrderListPage(pending));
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
    page += "#J_LoginBox{flex:0 0 300px;margin:24px 48px 0 24px;padding:20px;border:1px solid #ddd;}";
    page += "#J_LoginBox input{display:block;width:100%;box-sizing:border-box;margin:8px 0;height:32px;}";
    page += "</style>";
    page += kCrLf;
    page += "<div id=\"J_LoginPage\">";
    page += "<div id=\"J_Banner\">淘宝网<br />淘！我喜欢</div>";
    page += "<div id=\"J_LoginBox\">";
    page += kCrLf;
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

std::string renderConfirmedPage() {
    return renderMessagePage("我的淘宝", "已确认");
}

std::string renderConfirmByTitlePage() {
    std::string page = pageHead("确认");
    page += "<form method=\"post\" action=\"/confirm\">";
    page += "<input type=\"submit\" title=\"确认\" value=\"提交\" />";
    page += "</form>";
    page += kCrLf;
    return page + pageFoot();
}

std::string renderConfirmByTextPage() {
    std::string page = pageHead("确认");
    page += "<form method=\"post\" action=\"/confirm\">";
    page += "<input type=\"submit\" value=\"确认\" /><button type=\"submit\">确认</button>";
    page += "</form>";
    page += kCrLf;
    return page + pageFoot();
}

std::string renderMessagePage(const std::string& title, const std::string& text) {
    return pageHead(title) + "<p>" + text + "</p>" + kCrLf + pageFoot();
}

}  // namespace vartelo::marketsim
