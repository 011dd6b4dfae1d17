#include "net/gui/cookie_conversion.h"

#include <QDateTime>

namespace vartelo {

Cookie toStoreCookie(const QNetworkCookie& cookie) {
    Cookie c;
    c.name = cookie.name().toStdString();
    c.value = cookie.value().toStdString();
    c.domain = cookie.domain().toStdString();
    c.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    c.secure = cookie.isSecure();
    c.httpOnly = cookie.isHttpOnly();
    c.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    return c;
}

QNetworkCookie toBrowserCookie(const Cookie& cookie) {
    QNetworkCookie c(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    // The browser widens a domain without a dot to the whole domain; a cookie
    // for one host must leave it empty and name its host by the origin instead.
    if (!cookie.domain.empty() && cookie.domain.front() == '.') c.setDomain(QString::fromStdString(cookie.domain));
    c.setPath(QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
    c.setSecure(cookie.secure);
    c.setHttpOnly(cookie.httpOnly);
    if (cookie.expires != 0) c.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires, Qt::UTC));
    return c;
}

QUrl browserCookieOrigin(const Cookie& cookie) {
    std::string host = cookie.domain;
    if (!host.empty() && host.front() == '.') host.erase(0, 1);
    QUrl origin;
    origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(QString::fromStdString(host));
    origin.setPath(QStringLiteral("/"));
    return origin;
}

}  // namespace vartelo
