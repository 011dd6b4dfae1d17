#include "ui/keychain_secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#define VARTELO_SECRET_SERVICE 1
#endif

namespace vartelo {

namespace {
void runJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

SecretAnswer KeychainSecretStore::read(const std::string& name) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(QString::fromStdString(name));
    runJob(job);
    if (job.error() == QKeychain::EntryNotFound) return {};
    if (job.error() != QKeychain::NoError) return {{}, job.errorString().toStdString()};
    return {job.textData().toStdString(), {}};
}

SecretAnswer KeychainSecretStore::write(const std::string& name, const std::string& value) {
    if (value.empty()) {
        QKeychain::DeletePasswordJob job(m_service);
        job.setKey(QString::fromStdString(name));
        runJob(job);
        const bool ok = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
        return {{}, ok ? std::string() : job.errorString().toStdString()};
    }
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(QString::fromStdString(name));
    job.setTextData(QString::fromStdString(value));
    runJob(job);
    return {{}, job.error() == QKeychain::NoError ? std::string() : job.errorString().toStdString()};
}

bool KeychainSecretStore::isLocked() {
#ifdef VARTELO_SECRET_SERVICE
    // The collection QtKeychain writes into is the one the "default" alias
    // names. Reading its property raises no unlock prompt; a service that is
    // not running, or has no default collection yet, is not "locked".
    QDBusInterface properties(QStringLiteral("org.freedesktop.secrets"),
                              QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    if (!properties.isValid()) return false;
    const QDBusReply<QDBusVariant> locked = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
    return locked.isValid() && locked.value().variant().toBool();
#else
    return false;
#endif
}

}  // namespace vartelo
