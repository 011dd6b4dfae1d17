#include "net/gui/login_profile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QWebEngineProfile>

#include "net/gui/profile_cookie_sync.h"

namespace vartelo {

LoginProfile::LoginProfile(SystemCookieStore* cookies, QString storagePath, QObject* parent)
    : QObject(parent), m_storagePath(storagePath.isEmpty() ? defaultStoragePath() : std::move(storagePath)) {
    // The profile holds the marketplace session: for its owner's eyes only.
    QDir().mkpath(m_storagePath);
    QFile::setPermissions(m_storagePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_profile = new QWebEngineProfile(QStringLiteral("vartelo"), this);
    m_profile->setPersistentStoragePath(m_storagePath);
    // Session cookies too: the marketplace's session is mostly made of them, and
    // it must outlive a restart of the program as it would in the system browser.
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // No cache on disk beside the cookies. (NoCache would do, but with it this
    // Qt WebEngine never completes a navigation.)
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);

    if (cookies) m_sync = new ProfileCookieSync(m_profile->cookieStore(), *cookies, rememberedCookiesPath(), this);
}

LoginProfile::~LoginProfile() {
    delete m_sync;
    delete m_profile;
}

QString LoginProfile::defaultStoragePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/browser");
}

QString LoginProfile::rememberedCookiesPath() const {
    return m_storagePath + QStringLiteral("/remembered-cookies.json");
}

}  // namespace vartelo
