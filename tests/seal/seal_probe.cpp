// The program's start-up key steps without its windows, for the shell tests:
// `seal-probe DATA_DIR` fetches or makes the stock key in the credential store
// and seals the card tables, then prints the mode and, for a key made now, its
// recovery text (what the program shows in its window).
#include <QCoreApplication>
#include <cstdio>

#include "seal/card_key_setup.h"
#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "ui/keychain_secret_store.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QCoreApplication app(argc, argv);
    vartelo::KeychainSecretStore secrets;
    vartelo::RecordTableStore store(argv[1]);
    const vartelo::CardKeyStart start = vartelo::startCardKey(store, secrets, true);
    const char* mode = start.mode == vartelo::CardKeyMode::Sealed   ? "sealed"
                       : start.mode == vartelo::CardKeyMode::Locked ? "locked"
                                                                    : "plain";
    std::printf("%s\n", mode);
    if (start.keyMade) std::printf("%s\n", vartelo::recoveryTextOf(*store.cardKey()).c_str());
    if (!start.notice.empty()) std::fprintf(stderr, "%s\n", start.notice.c_str());
    return 0;
}
