#pragma once
// Secrets in the operating system's credential store through QtKeychain (the
// Windows Credential Manager, the Secret Service on Linux). Never falls back
// to a plain file. Each call waits for its job in a local event loop, so it is
// for the user-interface thread, at start-up and on a click.

#include <QString>

#include "notify/notify_settings.h"

namespace vartelo::notify {

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Vartelo"));
    std::string read(const std::string& name) override;
    bool write(const std::string& name, const std::string& value) override;
    // Why the last call failed, in the store's words; empty after a success.
    QString lastError() const { return m_lastError; }

private:
    QString m_service;
    QString m_lastError;
};

}  // namespace vartelo::notify
