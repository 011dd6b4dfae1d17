#pragma once
// Secrets in the operating system's credential store through QtKeychain (the
// Windows Credential Manager, the Secret Service on Linux). Never falls back
// to a plain file. Each call waits for its job in a local event loop, so it is
// for the user-interface thread (or a tool's main thread), at start-up and on
// a click. A call may come in again from within that loop (a timer's work):
// calls share nothing, each answer travels with its own call. Needs only Qt Core (and Qt D-Bus on Linux), so that
// vartelo-cli reaches the same store.

#include <QString>

#include "store/secret_store.h"

namespace vartelo {

class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Vartelo"));
    SecretAnswer read(const std::string& name) override;
    SecretAnswer write(const std::string& name, const std::string& value) override;
    // The Secret Service's default collection is locked (Linux); the Windows
    // Credential Manager has no such state.
    bool isLocked() override;

private:
    const QString m_service;
};

}  // namespace vartelo
