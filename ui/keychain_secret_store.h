#pragma once
// Secrets in the operating system's credential store through QtKeychain (the
// Windows Credential Manager, the Secret Service on Linux). Never falls back
// to a plain file. Each call waits for its job in a local event loop, so it is
// for the user-interface thread (or a tool's main thread), at start-up and on
// a click. Needs only Qt Core (and Qt D-Bus on Linux), so that vartelo-cli
// reaches the same store.

#include <QString>

#include "store/secret_store.h"

namespace vartelo {

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Vartelo"));
    std::string read(const std::string& name) override;
    bool write(const std::string& name, const std::string& value) override;
    std::string lastError() const override { return m_lastError.toStdString(); }
    // The Secret Service's default collection is locked (Linux); the Windows
    // Credential Manager has no such state.
    bool isLocked() override;

private:
    QString m_service;
    QString m_lastError;
};

}  // namespace vartelo
