#pragma once
// Marks an order shipped without logistics: one POST to the logistics host.

#include "delivery/pending_order_scan.h"

#include <string>

namespace vartelo {

class HttpEngine;

// True when the marketplace answered in time with a 2xx status.
bool confirmShipment(HttpEngine& http, const std::string& shipmentUrl, const std::string& formBody);

}  // namespace vartelo
