#include "net/marketplace_endpoints.h"

#include <algorithm>

#include "net/ascii_text.h"
#include "net/http_engine.h"
#include "net/system_cookie_store.h"
#include "store/settings_file.h"
#include "store/tables.h"

namespace vartelo {

namespace {

// 您可以在此输入备忘信息（仅卖家自己可见）。 in GBK: the memo field's placeholder,
// which the marketplace's own form posts unchanged.
constexpr const char* kMemoPlaceholder =
    "%C4%FA%BF%C9%D2%D4%D4%DA%B4%CB%CA%E4%C8%EB%B1%B8%CD%FC%D0%C5%CF%A2%A3%A8%BD%F6%C2%F4%BC%D2%D7%D4%BC%BA%BF%C9%BC%FB"
    "%A3%A9%A1%A3";

std::string hostSetting(const SettingsFile& settings, const SettingKey& key) {
    std::string value(ascii::trim(readSetting(settings, key)));
    return value.empty() ? std::string(key.defaultValue) : value;
}

}  // namespace

std::size_t answerLimitBytes(const SettingsFile& settings) {
    int megabytes = parseLeadingInt(readSetting(settings, keys::answerLimitMegabytes));
    if (megabytes <= 0) megabytes = parseLeadingInt(keys::answerLimitMegabytes.defaultValue);
    // Below 2 GB the bytes fit a 32-bit size too; no page comes near it.
    return static_cast<std::size_t>(std::min(megabytes, 2047)) << 20;
}

MarketHosts readMarketHosts(const SettingsFile& settings) {
    MarketHosts hosts;
    hosts.login = hostSetting(settings, keys::loginHost);
    hosts.logistics = hostSetting(settings, keys::logisticsHost);
    hosts.rating = hostSetting(settings, keys::ratingHost);
    hosts.main = hostSetting(settings, keys::mainHost);
    // Anything but plain http means the secure default.
    hosts.loginScheme = ascii::iequals(hostSetting(settings, keys::loginScheme), "http") ? "http" : "https";
    return hosts;
}

std::string loginPageUrl(const MarketHosts& hosts) {
    std::string scheme = hosts.loginScheme == "http" ? "http" : "https";
    return scheme + "://" + hosts.login + "/";
}

bool isLoggedInAddress(const std::string& address) {
    return address.find("quicklogin") != std::string::npos || address.find("my_taobao") != std::string::npos;
}

std::string pendingListUrl(const MarketHosts& hosts) {
    return "http://" + hosts.logistics + "/user/order_list_new.htm";
}

std::string shipmentUrl(const MarketHosts& hosts, const std::string& orderNumber, const std::string& orderId) {
    return "http://" + hosts.logistics + "/user/consign_dummy.htm?trade_id=" + percentEncodeGbk(orderNumber) +
           "&order_id=" + percentEncodeGbk(orderId);
}

std::string ratingUrl(const MarketHosts& hosts, const std::string& tradeId) {
    return "http://" + hosts.rating + "/remark_buyer.jhtml?spm=" + kRatingSpm + "&tradeID=" + percentEncodeGbk(tradeId);
}

std::string shipmentFormBody(const std::string& token) {
    return "source=&callUrl=&_tb_token_=" + percentEncodeUnreserved(token) +
           "&action=user%2Fconsign_action&event_submit_do_dummy=anything&_fmw.n._0.g=" + kMemoPlaceholder;
}

std::string formToken(const SettingsFile& settings, const SystemCookieStore* cookies, const MarketHosts& hosts) {
    if (cookies) {
        std::optional<std::string> fromCookie =
            cookies->valueFor(hostOf("http://" + hosts.logistics, false), "_tb_token_");
        if (fromCookie && !fromCookie->empty()) return *fromCookie;
    }
    return readSetting(settings, keys::formToken);
}

}  // namespace vartelo
