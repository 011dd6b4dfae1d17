#include "delivery/shipment_confirmation.h"

#include "net/http_engine.h"

namespace vartelo {

bool confirmShipment(HttpEngine& http, const std::string& shipmentUrl, const std::string& formBody) {
    HttpRequest request;
    request.url = shipmentUrl;
    request.method = "POST";
    request.body = formBody;
    const HttpResult result = http.perform(request);
    // A logged-out shipment is redirected to the login page, which answers
    // 200: an answer asking for a password shipped nothing.
    return result.completed && result.status >= 200 && result.status < 300 &&
           result.body.find("type=\"password\"") == std::string::npos;
}

}  // namespace vartelo
