#include "net/gui/login_profile.h"

#include <QDir>
#include <QStandardPaths>
#include <QWebEngineProfile>

namespace vartelo {

LoginProfile::LoginProfile(QString storagePath, QObject* parent)
    : QObject(parent), m_storagePath(storagePath.isEmpty() ? defaultStoragePath() : std::move(storagePath)) {
    QDir().mkpath(m_storagePath);
    m_profile = new QWebEngineProfile(QStringLiteral("vartelo"), this);
    m_profile->setPersistentStoragePath(m_storagePath);
    // Session cookies too: the marketplace's session is mostly made of them, and
    // it must outlive a restart of the program as it would in the system browser.
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // No cache on disk beside the cookies. (NoCache would do, but with it this
    // Qt WebEngine never completes a navigation.)
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
}

LoginProfile::~LoginProfile() {
    delete m_profile;
}

QString LoginProfile::defaultStoragePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/browser");
}

}  // namespace vartelo
