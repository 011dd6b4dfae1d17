#include "seal/card_key_setup.h"

#include <memory>
#include <optional>
#include <vector>

#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"

namespace vartelo {

namespace {

constexpr const char* kHowToRestore =
    "请在「提醒设置」页点「导入恢复密钥」，或运行 vartelo-cli key restore，"
    "输入原来那台电脑上「导出恢复密钥」得到的恢复密钥。在此之前程序不读写卡密，也不自动发货。";

// The key checks of the sealed card tables; unreadable files tell nothing.
std::vector<std::string> sealedChecks(const RecordTableStore& store) {
    std::vector<std::string> checks;
    for (const TableSpec* table : cardTables()) {
        const CardSealInfo info = cardSealInfo(store, *table);
        if (info.state == CardSealState::Sealed) checks.push_back(info.keyCheck);
    }
    return checks;
}

std::string storedTextOf(const CardKey& key) {
    return toBase64(key.bytes().data(), key.bytes().size());
}

std::optional<CardKey> keyOfStoredText(const std::string& text) {
    const auto bytes = fromBase64(text);
    if (!bytes) return std::nullopt;
    return CardKey::fromBytes(*bytes);
}

// Written, then read back through the store itself: a key is only trusted
// with the codes once the credential store is known to give it back.
bool storeKey(SecretStore& secrets, const CardKey& key) {
    if (!secrets.write(kCardKeySecretName, storedTextOf(key))) return false;
    const auto back = keyOfStoredText(secrets.read(kCardKeySecretName));
    return back && back->bytes() == key.bytes();
}

std::string useKey(RecordTableStore& store, std::shared_ptr<const CardKey> key) {
    store.setCardKey(std::move(key));
    if (sealCardTables(store)) return {};
    return "有卡密数据表暂时无法加密（无法打开或正被占用），其中的卡密仍是明文；程序下次启动时再加密。";
}

}  // namespace

CardKeyStart startCardKey(RecordTableStore& store, SecretStore& secrets, bool mayMakeKey) {
    CardKeyStart start;
    const auto checks = sealedChecks(store);
    const std::string stored = secrets.read(kCardKeySecretName);
    const std::string error = secrets.lastError();
    std::optional<CardKey> key = stored.empty() ? std::nullopt : keyOfStoredText(stored);

    if (key) {
        for (const auto& check : checks) {
            if (check == key->checkText()) continue;
            start.mode = CardKeyMode::Locked;
            start.notice = std::string("数据目录中的卡密是用另一把密钥加密的，本机的密钥解不开它们。") + kHowToRestore;
            return start;
        }
        start.mode = CardKeyMode::Sealed;
        start.notice = useKey(store, std::make_shared<const CardKey>(*key));
        return start;
    }
    if (!checks.empty()) {
        start.mode = CardKeyMode::Locked;
        start.notice =
            error.empty() && stored.empty()
                ? std::string("数据目录中的卡密已加密，但本机的系统凭据存储里没有加密它们的密钥。") + kHowToRestore
                : "卡密已加密，但无法从系统凭据存储读到密钥（" + (error.empty() ? "密钥已损坏" : error) +
                      "）。请确认系统凭据存储（钥匙环）可用后重新启动程序；" + kHowToRestore;
        return start;
    }
    if (!error.empty() || !stored.empty()) {
        start.notice = "无法使用系统凭据存储（" + (error.empty() ? "其中的卡密密钥已损坏" : error) +
                       "）：卡密暂以明文保存在数据目录中。凭据存储可用后，程序下次启动时会自动加密。";
        return start;
    }
    if (!mayMakeKey) return start;

    const CardKey made = CardKey::generate();
    if (!storeKey(secrets, made)) {
        start.notice = "无法把卡密密钥存入系统凭据存储（" + secrets.lastError() +
                       "）：卡密暂以明文保存在数据目录中。凭据存储可用后，程序下次启动时会自动加密。";
        return start;
    }
    start.mode = CardKeyMode::Sealed;
    start.keyMade = true;
    start.notice = useKey(store, std::make_shared<const CardKey>(made));
    return start;
}

CardKeyRestore restoreCardKey(RecordTableStore& store, SecretStore& secrets, const std::string& recoveryText) {
    const auto key = keyOfRecoveryText(recoveryText);
    if (!key) return {false, "恢复密钥不对：字符有误或不全（校验不符），请逐组核对后重新输入。"};
    for (const auto& check : sealedChecks(store))
        if (check != key->checkText()) return {false, "这把恢复密钥不是加密本数据目录卡密的那一把，未作任何改动。"};
    const auto current = store.cardKey();
    if (!current || current->bytes() != key->bytes()) {
        if (!storeKey(secrets, *key))
            return {false, "无法把密钥存入系统凭据存储（" + secrets.lastError() + "），未作任何改动。"};
    }
    const std::string notice = useKey(store, std::make_shared<const CardKey>(*key));
    return {true, "恢复密钥已导入，卡密可以使用了。" + notice};
}

}  // namespace vartelo
