#include "net/gui/profile_cookie_sync.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <chrono>
#include <mutex>

#include "net/gui/cookie_conversion.h"
#include "ui/off_thread.h"

namespace vartelo {

namespace {

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool hasExpired(const Cookie& cookie, std::int64_t now) {
    return cookie.expires != 0 && cookie.expires <= now;
}

// Names and values are bytes; Latin-1 carries every byte through JSON unchanged.
QString bytesText(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string textBytes(const QJsonValue& value) {
    return value.toString().toLatin1().toStdString();
}

QJsonObject toJson(const Cookie& cookie) {
    return {{QStringLiteral("name"), bytesText(cookie.name)},
            {QStringLiteral("value"), bytesText(cookie.value)},
            {QStringLiteral("domain"), bytesText(cookie.domain)},
            {QStringLiteral("path"), bytesText(cookie.path)},
            {QStringLiteral("secure"), cookie.secure},
            {QStringLiteral("httpOnly"), cookie.httpOnly},
            {QStringLiteral("expires"), static_cast<qint64>(cookie.expires)}};
}

Cookie fromJson(const QJsonObject& object) {
    Cookie cookie;
    cookie.name = textBytes(object.value(QStringLiteral("name")));
    cookie.value = textBytes(object.value(QStringLiteral("value")));
    cookie.domain = textBytes(object.value(QStringLiteral("domain")));
    cookie.path = textBytes(object.value(QStringLiteral("path")));
    cookie.secure = object.value(QStringLiteral("secure")).toBool();
    cookie.httpOnly = object.value(QStringLiteral("httpOnly")).toBool();
    cookie.expires = object.value(QStringLiteral("expires")).toInteger();
    return cookie;
}

}  // namespace

ProfileCookieSync::ProfileCookieSync(QWebEngineCookieStore* browser, SystemCookieStore& store, QString rememberedPath,
                                     QObject* parent)
    : QObject(parent), m_browser(browser), m_store(store), m_rememberedPath(std::move(rememberedPath)) {
    loadRemembered();
    connect(m_browser, &QWebEngineCookieStore::cookieAdded, this, &ProfileCookieSync::onBrowserAdded);
    connect(m_browser, &QWebEngineCookieStore::cookieRemoved, this, &ProfileCookieSync::onBrowserRemoved);
    m_stored =
        m_store.subscribe([this](const Cookie& cookie) { postTo(this, [this, cookie] { onEngineStored(cookie); }); });
    // Where the engine reports the cookies it loads, this lists them as well.
    m_browser->loadAllCookies();
}

ProfileCookieSync::~ProfileCookieSync() {
    m_stored.reset();
    if (m_removalsQueued) applyRemovals();
    if (m_saveQueued) save();
}

void ProfileCookieSync::onBrowserAdded(const QNetworkCookie& browserCookie) {
    Cookie cookie = toStoreCookie(browserCookie);
    const Key key = keyOf(cookie);
    m_removals.erase(key);
    m_held[key] = cookie;
    m_store.add(cookie);
    scheduleSave();
}

void ProfileCookieSync::onBrowserRemoved(const QNetworkCookie& browserCookie) {
    // The browser reports a changed cookie as the old one removed and the new
    // one added; holding the removal back a moment keeps the store from
    // dropping the session between the two.
    Cookie cookie = toStoreCookie(browserCookie);
    m_removals[keyOf(cookie)] = cookie;
    if (!m_removalsQueued) {
        m_removalsQueued = true;
        QTimer::singleShot(0, this, &ProfileCookieSync::applyRemovals);
    }
}

void ProfileCookieSync::applyRemovals() {
    m_removalsQueued = false;
    if (m_removals.empty()) return;
    std::map<Key, Cookie> removals;
    removals.swap(m_removals);
    std::map<Key, Cookie> current;
    for (Cookie& cookie : m_store.list()) current[keyOf(cookie)] = std::move(cookie);
    for (const auto& [key, removed] : removals) {
        auto held = m_held.find(key);
        if (held != m_held.end() && held->second.value == removed.value) m_held.erase(held);
        // The engine may already have stored a newer value under the same name.
        auto stored = current.find(key);
        if (stored != current.end() && stored->second.value == removed.value) {
            m_store.remove(removed.name, removed.domain, removed.path);
        }
    }
    scheduleSave();
}

void ProfileCookieSync::onEngineStored(const Cookie& cookie) {
    const QUrl origin = browserCookieOrigin(cookie);
    if (hasExpired(cookie, nowSeconds())) {
        m_browser->deleteCookie(toBrowserCookie(cookie), origin);
        return;
    }
    // The browser's echo of a cookie that came from here changes nothing.
    auto held = m_held.find(keyOf(cookie));
    if (held != m_held.end() && held->second == cookie) return;
    m_browser->setCookie(toBrowserCookie(cookie), origin);
}

void ProfileCookieSync::scheduleSave() {
    if (m_saveQueued) return;
    m_saveQueued = true;
    QTimer::singleShot(0, this, &ProfileCookieSync::save);
}

void ProfileCookieSync::save() {
    m_saveQueued = false;
    const std::int64_t now = nowSeconds();
    QJsonArray list;
    for (const auto& [key, cookie] : m_held) {
        if (!hasExpired(cookie, now)) list.append(toJson(cookie));
    }
    // The file holds the session; only its owner may read it.
    QSaveFile file(m_rememberedPath);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    file.commit();
}

void ProfileCookieSync::loadRemembered() {
    QFile file(m_rememberedPath);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const std::int64_t now = nowSeconds();
    for (const QJsonValue& item : document.array()) {
        Cookie cookie = fromJson(item.toObject());
        if (cookie.name.empty() || cookie.domain.empty() || hasExpired(cookie, now)) continue;
        if (m_store.add(cookie)) m_held[keyOf(cookie)] = cookie;
    }
}

}  // namespace vartelo
