// The program's start-up key steps without its windows, for the shell tests:
// `seal-probe DATA_DIR` fetches or makes the stock key in the credential store
// and seals the card tables, then prints the mode and, for a key made now, its
// recovery text (what the program shows in its window).
// `seal-probe --as-older-version DATA_DIR` keeps the folder's key the way
// older versions did, in the one entry for every folder;
// `seal-probe --entries DATA_DIR` prints which entries hold the folder's key.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "seal/card_key_setup.h"
#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"
#include "store/tables.h"
#include "ui/keychain_secret_store.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    QCoreApplication app(argc, argv);
    vartelo::KeychainSecretStore secrets;
    const char* mode = argc == 3 ? argv[1] : "";
    vartelo::RecordTableStore store(argv[argc - 1]);
    if (std::strcmp(mode, "--as-older-version") == 0 || std::strcmp(mode, "--entries") == 0) {
        const auto info = vartelo::cardSealInfo(store, vartelo::tables::stockCards());
        const std::string own = vartelo::cardKeySecretName(info.keyCheck);
        if (mode[2] == 'e') {
            std::printf("own %s\nshared %s\n", secrets.read(own).value.empty() ? "no" : "yes",
                        secrets.read(vartelo::kCardKeySecretName).value.empty() ? "no" : "yes");
            return 0;
        }
        const std::string key = secrets.read(own).value;
        return !key.empty() && secrets.write(vartelo::kCardKeySecretName, key) && secrets.write(own, "") ? 0 : 1;
    }
    const vartelo::CardKeyStart start = vartelo::startCardKey(store, secrets, true);
    const char* shown = start.mode == vartelo::CardKeyMode::Sealed   ? "sealed"
                        : start.mode == vartelo::CardKeyMode::Locked ? "locked"
                                                                     : "plain";
    std::printf("%s\n", shown);
    if (start.keyMade) std::printf("%s\n", vartelo::recoveryTextOf(*store.cardKey()).c_str());
    if (!start.notice.empty()) std::fprintf(stderr, "%s\n", start.notice.c_str());
    return 0;
}
