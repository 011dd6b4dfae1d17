#pragma once
// The marketplace's addresses and the shipment form, built from the hosts in
// the settings file (section 市场). A host may carry a port ("127.0.0.1:18080").

#include <cstddef>
#include <string>

#include "net/text_encoding.h"

namespace vartelo {

class SettingsFile;
class SystemCookieStore;

struct MarketHosts {
    std::string login;
    std::string logistics;
    std::string rating;
    std::string main;
    std::string loginScheme;  // "https", or "http" for a local stand-in
};

MarketHosts readMarketHosts(const SettingsFile& settings);

// The engine's limit on one answer's body from 市场/应答上限MB: its leading
// number of megabytes, the default 32 when it gives none.
std::size_t answerLimitBytes(const SettingsFile& settings);

// The page the login browser shows: the login host behind https, or behind
// http where 登录页协议 says so (a local stand-in). Any other value is https.
std::string loginPageUrl(const MarketHosts& hosts);
// An address holding "quicklogin" or "my_taobao" (exact letter case) is a
// logged-in seller's page.
bool isLoggedInAddress(const std::string& address);

std::string pendingListUrl(const MarketHosts& hosts);
// The values go in percent-encoded (GBK) wherever they hold anything but
// unreserved characters, so a value from a page can never add a query key;
// order numbers and ids, being digits, go in unchanged.
std::string shipmentUrl(const MarketHosts& hosts, const std::string& orderNumber, const std::string& orderId);
std::string ratingUrl(const MarketHosts& hosts, const std::string& tradeId);

inline constexpr const char* kRatingSpm = "y2g45.0.83.49.edMg8H";

// The no-logistics shipment form, fields in the marketplace's order.
std::string shipmentFormBody(const std::string& token);

// The form token: the `_tb_token_` cookie that the store holds for the
// logistics host (what the marketplace checks the form against), else the
// setting 市场/令牌, else its built-in default.
std::string formToken(const SettingsFile& settings, const SystemCookieStore* cookies, const MarketHosts& hosts);

}  // namespace vartelo
