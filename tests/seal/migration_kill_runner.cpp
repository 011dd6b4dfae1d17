// Seals the card tables of a data directory with the key given in hex, as the
// program does on its first start with a key; killed mid-way by the test.
#include <cstdio>
#include <string>

#include "store/card_seal.h"
#include "store/sealed_cards.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string hex = argv[2];
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    auto key = vartelo::CardKey::fromBytes(bytes);
    if (!key) return 2;
    vartelo::RecordTableStore store(argv[1]);
    store.setCardKey(std::make_shared<const vartelo::CardKey>(*key));
    std::puts("sealing");
    std::fflush(stdout);
    return vartelo::sealCardTables(store) ? 0 : 1;
}
