#pragma once
// Secrets kept outside the data directory: the operating system's credential
// store in the program (ui/keychain_secret_store.h), a map in tests.

#include <string>

namespace vartelo {

// What the store answered. A secret that is not there is an answer (an empty
// value); a store that could not be reached is not, and says why.
struct SecretAnswer {
    std::string value;
    std::string error;  // in the store's words; empty when it answered
    explicit operator bool() const { return error.empty(); }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretAnswer read(const std::string& name) = 0;
    // An empty value removes the secret; the answer carries no value.
    virtual SecretAnswer write(const std::string& name, const std::string& value) = 0;
    // Whether the store is there but locked right now (a keyring not unlocked
    // since the session began): a read then finds nothing, though the secret
    // may be in it. Asks without raising any prompt.
    virtual bool isLocked() { return false; }
};

}  // namespace vartelo
