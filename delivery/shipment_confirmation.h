#pragma once
// Marks an order shipped without logistics: one POST to the logistics host.

#include <string>

#include "delivery/pending_order_scan.h"

namespace vartelo {

class HttpEngine;

// True when the marketplace answered in time with a 2xx status and the answer
// is not the login (see answerIsLogin) nor the seller's home page reached
// through a login on the way (see landedAfterALogin): either means the
// session ended and nothing was shipped.
bool confirmShipment(HttpEngine& http, const std::string& shipmentUrl, const std::string& formBody,
                     const std::string& loginPageUrl = {});

// An answer is the login when it holds a password form, or when the redirects
// ended on the login page's host (loginPageUrl, may be empty). A stand-in that
// serves every host from one address is recognised by the login page itself.
bool answerIsLogin(const std::string& requestUrl, const std::string& finalUrl, const std::string& body,
                   const std::string& loginPageUrl);

// Sent on through the login: a remembered login signs in again by itself and
// lands on the seller's home page (isLoggedInAddress) instead of the page asked for.
bool landedAfterALogin(const std::string& requestUrl, const std::string& finalUrl);

}  // namespace vartelo
