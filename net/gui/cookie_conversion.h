#pragma once
// Cookies between the browser profile (QNetworkCookie) and SystemCookieStore.
// Both sides mark a cookie for one host by a domain without a leading dot and a
// cookie for a domain and its hosts by a leading dot.

#include <QNetworkCookie>
#include <QUrl>

#include "net/system_cookie_store.h"

namespace vartelo {

Cookie toStoreCookie(const QNetworkCookie& cookie);

// The browser side of a store cookie, and the address it is set for: a cookie
// for one host carries no domain and takes its host from the address.
QNetworkCookie toBrowserCookie(const Cookie& cookie);
QUrl browserCookieOrigin(const Cookie& cookie);

}  // namespace vartelo
