#include "delivery/shipment_confirmation.h"

#include <string_view>

#include "net/ascii_text.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"

namespace vartelo {

namespace {

struct Address {
    std::string host;  // lower case, with its port
    std::string path;  // without query or fragment
};

Address addressOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    const std::size_t pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    Address a{ascii::toLower(authority), "/"};
    if (pathStart != std::string_view::npos && rest[pathStart] == '/') {
        const std::string_view path = rest.substr(pathStart);
        a.path = std::string(path.substr(0, path.find_first_of("?#")));
    }
    return a;
}

bool holdsLoginForm(const std::string& body) {
    // Marks of a password form; a shipment's answer never asks for one.
    for (std::string_view mark :
         {"TPL_password", "TPL_username", "type=\"password\"", "type='password'", "type=password"})
        if (ascii::ifind(body, mark) != std::string_view::npos) return true;
    return false;
}

}  // namespace

bool answerIsLogin(const std::string& requestUrl, const std::string& finalUrl, const std::string& body,
                   const std::string& loginPageUrl) {
    if (holdsLoginForm(body)) return true;
    if (loginPageUrl.empty() || finalUrl.empty()) return false;
    const Address request = addressOf(requestUrl);
    const Address login = addressOf(loginPageUrl);
    const Address final = addressOf(finalUrl);
    if (final.host != login.host) return false;
    return login.host != request.host || final.path == login.path;
}

bool landedAfterALogin(const std::string& requestUrl, const std::string& finalUrl) {
    if (requestUrl.empty() || finalUrl.empty()) return false;
    return pathOf(finalUrl) != pathOf(requestUrl) && isLoggedInAddress(finalUrl);
}

bool confirmShipment(HttpEngine& http, const std::string& shipmentUrl, const std::string& formBody,
                     const std::string& loginPageUrl) {
    HttpRequest request;
    request.url = shipmentUrl;
    request.method = "POST";
    request.body = formBody;
    const HttpResult result = http.perform(request);
    if (!result.completed || result.status < 200 || result.status >= 300) return false;
    return !answerIsLogin(shipmentUrl, result.finalUrl, result.body, loginPageUrl) &&
           !landedAfterALogin(shipmentUrl, result.finalUrl);
}

}  // namespace vartelo
