#pragma once
// The stock key at start-up and on a new computer, between the credential
// store (a SecretStore) and the record-table store. Widget-free: the program
// and vartelo-cli run the same steps.
//
// Each data folder has its own key. Its entry in the credential store is named
// after the check value that the folder's sealed files carry in their marker
// (store/card_seal.h): no secret, and different for every key, so that a key
// restored or made for one shop's folder never takes the place of another's.

#include <functional>
#include <string>

#include "store/record_table_store.h"
#include "store/secret_store.h"

namespace vartelo {

// The one entry that older versions kept for every data folder alike; moved
// to the entry of the folder it opens.
inline constexpr const char* kCardKeySecretName = "库存卡密密钥";
// The entry of the key whose check value is keyCheck.
std::string cardKeySecretName(const std::string& keyCheck);

enum class CardKeyMode {
    Sealed,  // the key is in use: card codes are sealed in the files
    Plain,   // no key in use: the codes stay plain for now (see the notice)
    Locked,  // the files are sealed with a key this computer does not have at hand
};

struct CardKeyStart {
    CardKeyMode mode = CardKeyMode::Plain;
    bool keyMade = false;        // made on this start: its recovery text must be shown
    bool keyringLocked = false;  // the credential store is there but locked
    std::string notice;          // what the seller must know; empty when all is well
};

// Reads the folder's key and hands it to the store, then seals the plain card
// tables (and upgrades or mends sealed ones). A key is made only when
// mayMakeKey, nothing is sealed yet and the credential store can be reached;
// it is used only after it reads back equal. Sealed files never get a new key:
// without theirs the run is Locked and changes nothing. Without a reachable
// credential store on plain files the codes stay plain and the notice says so;
// a later start seals them.
CardKeyStart startCardKey(RecordTableStore& store, SecretStore& secrets, bool mayMakeKey);

struct CardKeyRestore {
    bool ok = false;
    std::string message;  // for the seller, success or why not
};
// Asked before an entry that holds another key is replaced; the question is
// for the seller. Without one, such an entry is never replaced.
using ConfirmReplace = std::function<bool(const std::string& question)>;
// Takes a recovery text (seal/recovery_key.h) on a new computer: it must be the
// key the files were sealed with. Stored, read back, handed to the store, and
// the plain tables sealed with it.
CardKeyRestore restoreCardKey(RecordTableStore& store, SecretStore& secrets, const std::string& recoveryText,
                              const ConfirmReplace& confirmReplace = {});

}  // namespace vartelo
