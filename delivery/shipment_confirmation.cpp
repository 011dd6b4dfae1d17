#include "delivery/shipment_confirmation.h"

#include "net/http_engine.h"

namespace vartelo {

bool confirmShipment(HttpEngine& http, const std::string& shipmentUrl, const std::string& formBody) {
    HttpRequest request;
    request.url = shipmentUrl;
    request.method = "POST";
    request.body = formBody;
    const HttpResult result = http.perform(request);
    return result.completed && result.status >= 200 && result.status < 300;
}

}  // namespace vartelo
