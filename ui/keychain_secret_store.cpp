#include "ui/keychain_secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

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

std::string KeychainSecretStore::read(const std::string& name) {
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(QString::fromStdString(name));
    runJob(job);
    if (job.error() != QKeychain::NoError) {
        m_lastError = job.error() == QKeychain::EntryNotFound ? QString() : job.errorString();
        return {};
    }
    m_lastError.clear();
    return job.textData().toStdString();
}

bool KeychainSecretStore::write(const std::string& name, const std::string& value) {
    if (value.empty()) {
        QKeychain::DeletePasswordJob job(m_service);
        job.setKey(QString::fromStdString(name));
        runJob(job);
        bool ok = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
        m_lastError = ok ? QString() : job.errorString();
        return ok;
    }
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(QString::fromStdString(name));
    job.setTextData(QString::fromStdString(value));
    runJob(job);
    m_lastError = job.error() == QKeychain::NoError ? QString() : job.errorString();
    return job.error() == QKeychain::NoError;
}

}  // namespace vartelo
