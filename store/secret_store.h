#pragma once
// Secrets kept outside the data directory: the operating system's credential
// store in the program (ui/keychain_secret_store.h), a map in tests.

#include <string>

namespace vartelo {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Empty when there is none (or the store cannot be reached).
    virtual std::string read(const std::string& name) = 0;
    // False when the store refused; an empty value removes the secret.
    virtual bool write(const std::string& name, const std::string& value) = 0;
    // Why the last call failed, in the store's words; empty after a success and
    // after a read that found nothing, so "missing" and "unreachable" differ.
    virtual std::string lastError() const { return {}; }
    // Whether the store is there but locked right now (a keyring not unlocked
    // since the session began): a read then finds nothing, though the secret
    // may be in it. Asks without raising any prompt.
    virtual bool isLocked() { return false; }
};

}  // namespace vartelo
