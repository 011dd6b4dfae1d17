#include "seal/card_key_setup.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"

namespace vartelo {

namespace {

constexpr const char* kHowToRestore =
    "请在「提醒设置」页点「导入恢复密钥」，或运行 vartelo-cli key restore，"
    "输入原来那台电脑上「导出恢复密钥」得到的恢复密钥。在此之前程序不读写卡密，也不自动发货。";

constexpr const char* kUnlockKeyring =
    "请解锁系统的钥匙环（通常用登录系统的密码）：解锁后程序在下一次用到卡密时自动取用密钥，不必导入恢复密钥。";

// What the card tables of the folder say about their key.
struct FolderSeal {
    std::set<std::string> checks;  // of the sealed tables; unreadable files tell nothing
    bool markerLost = false;
};

FolderSeal folderSealOf(const RecordTableStore& store) {
    FolderSeal seal;
    for (const TableSpec* table : cardTables()) {
        const CardSealInfo info = cardSealInfo(store, *table);
        if (info.state == CardSealState::Sealed) seal.checks.insert(info.keyCheck);
        if (info.state == CardSealState::MarkerLost) seal.markerLost = true;
    }
    return seal;
}

std::string storedTextOf(const CardKey& key) {
    return toBase64(key.bytes().data(), key.bytes().size());
}

std::optional<CardKey> keyOfStoredText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto bytes = fromBase64(text);
    if (!bytes) return std::nullopt;
    return CardKey::fromBytes(*bytes);
}

// Written, then read back through the store itself: a key is only trusted
// with the codes once the credential store is known to give it back. Nothing
// when it is kept, else the store's words (empty when the store answered with
// another key).
std::optional<std::string> whyNotKept(SecretStore& secrets, const CardKey& key) {
    const std::string name = cardKeySecretName(key.checkText());
    if (const SecretAnswer written = secrets.write(name, storedTextOf(key)); !written) return written.error;
    const SecretAnswer read = secrets.read(name);
    if (!read) return read.error;
    const auto back = keyOfStoredText(read.value);
    if (!back || back->bytes() != key.bytes()) return std::string();
    return std::nullopt;
}

// The older single entry, when it holds this folder's key: copied to the
// folder's own entry, and removed once that one reads back. Every other
// folder sealed with it carries the same check, so it finds the new entry.
std::optional<CardKey> migrateSharedKey(SecretStore& secrets, const std::string& check) {
    auto shared = keyOfStoredText(secrets.read(kCardKeySecretName).value);
    if (!shared || shared->checkText() != check) return std::nullopt;
    if (!whyNotKept(secrets, *shared)) secrets.write(kCardKeySecretName, "");
    return shared;
}

std::string noticeOf(const CardSealing& sealing) {
    std::string notice;
    for (const auto& file : sealing.markersRebuilt)
        notice += file + " 缺少加密标记：每张卡都已用本机的密钥核对无误，标记已重建。";
    for (const auto& problem : sealing.problems) notice += problem + "。";
    return notice;
}

std::string useKey(RecordTableStore& store, std::shared_ptr<const CardKey> key) {
    store.setCardKey(std::move(key));
    return noticeOf(sealCardTablesReporting(store));
}

std::string markerLostNotice() {
    return std::string(
               "卡密数据表缺少加密标记（card_seal "
               "表）而其中是加密文本，数据表已损坏；本机没有能解开其中每张卡的密钥。") +
           kHowToRestore;
}

}  // namespace

std::string cardKeySecretName(const std::string& keyCheck) {
    return std::string(kCardKeySecretName) + " " + keyCheck;
}

CardKeyStart startCardKey(RecordTableStore& store, SecretStore& secrets, bool mayMakeKey) {
    CardKeyStart start;
    const FolderSeal seal = folderSealOf(store);

    if (seal.checks.size() > 1) {
        start.mode = CardKeyMode::Locked;
        start.notice = std::string(
            "库存卡密.edb 与 已发卡密.edb 是用两把不同的密钥加密的（来自不同的数据目录），"
            "程序不读写卡密：请把同一个数据目录的两个文件放在一起。");
        return start;
    }
    if (seal.checks.size() == 1) {
        const std::string& check = *seal.checks.begin();
        const auto [stored, error] = secrets.read(cardKeySecretName(check));
        std::optional<CardKey> key = keyOfStoredText(stored);
        if (key && key->checkText() != check) key.reset();
        if (!key && error.empty()) key = migrateSharedKey(secrets, check);
        if (key) {
            start.mode = CardKeyMode::Sealed;
            start.notice = useKey(store, std::make_shared<const CardKey>(*key));
            return start;
        }
        start.mode = CardKeyMode::Locked;
        if (secrets.isLocked()) {
            start.keyringLocked = true;
            start.notice = std::string("数据目录中的卡密已加密，系统凭据存储（钥匙环）已锁定，读不到密钥。") +
                           kUnlockKeyring + "在此之前程序不读写卡密，也不自动发货。";
        } else if (!error.empty() || !stored.empty()) {
            start.notice = "卡密已加密，但无法从系统凭据存储读到密钥（" + (error.empty() ? "密钥已损坏" : error) +
                           "）。请确认系统凭据存储（钥匙环）可用；" + kHowToRestore;
        } else {
            start.notice =
                std::string("数据目录中的卡密已加密，但本机的系统凭据存储里没有加密它们的密钥。") + kHowToRestore;
        }
        return start;
    }

    // Nothing sealed: the older single entry's read also tells whether the
    // credential store answers at all.
    const auto [sharedText, error] = secrets.read(kCardKeySecretName);
    if (seal.markerLost) {
        // The older single key may be the one; a marker is rebuilt only when
        // every value opens with it.
        if (auto shared = keyOfStoredText(sharedText)) {
            auto key = std::make_shared<const CardKey>(*shared);
            store.setCardKey(key);
            const CardSealing sealing = sealCardTablesReporting(store);
            if (!sealing.markersRebuilt.empty()) {
                if (!whyNotKept(secrets, *key)) secrets.write(kCardKeySecretName, "");
                start.mode = CardKeyMode::Sealed;
                start.notice = noticeOf(sealing);
                return start;
            }
            store.setCardKey(nullptr);
        }
        start.mode = CardKeyMode::Locked;
        start.keyringLocked = secrets.isLocked();
        start.notice = start.keyringLocked
                           ? std::string("系统凭据存储（钥匙环）已锁定。") + kUnlockKeyring + markerLostNotice()
                           : markerLostNotice();
        return start;
    }
    if (secrets.isLocked()) {
        start.keyringLocked = true;
        start.notice = std::string("系统凭据存储（钥匙环）已锁定：卡密暂以明文保存在数据目录中。") +
                       "请解锁钥匙环（通常用登录系统的密码），程序下次启动时会自动加密。";
        return start;
    }
    if (!error.empty()) {
        start.notice = "无法使用系统凭据存储（" + error +
                       "）：卡密暂以明文保存在数据目录中。凭据存储可用后，程序下次启动时会自动加密。";
        return start;
    }
    if (!mayMakeKey) return start;

    const CardKey made = CardKey::generate();
    if (const auto why = whyNotKept(secrets, made)) {
        start.notice = "无法把卡密密钥存入系统凭据存储（" + *why +
                       "）：卡密暂以明文保存在数据目录中。凭据存储可用后，程序下次启动时会自动加密。";
        return start;
    }
    start.mode = CardKeyMode::Sealed;
    start.keyMade = true;
    start.notice = useKey(store, std::make_shared<const CardKey>(made));
    return start;
}

CardKeyRestore restoreCardKey(RecordTableStore& store, SecretStore& secrets, const std::string& recoveryText,
                              const ConfirmReplace& confirmReplace) {
    const auto key = keyOfRecoveryText(recoveryText);
    if (!key) return {false, "恢复密钥不对：字符有误或不全（校验不符），请逐组核对后重新输入。"};
    for (const auto& check : folderSealOf(store).checks)
        if (check != key->checkText()) return {false, "这把恢复密钥不是加密本数据目录卡密的那一把，未作任何改动。"};
    const auto current = store.cardKey();
    if (!current || current->bytes() != key->bytes()) {
        const std::string name = cardKeySecretName(key->checkText());
        const auto [held, heldError] = secrets.read(name);
        if (!heldError.empty()) {
            if (secrets.isLocked())
                return {false, std::string("系统凭据存储（钥匙环）已锁定，未作任何改动。") + kUnlockKeyring};
            return {false, "无法读取系统凭据存储（" + heldError + "），未作任何改动。"};
        }
        const auto heldKey = keyOfStoredText(held);
        const bool same = heldKey && heldKey->bytes() == key->bytes();
        if (!held.empty() && !same) {
            const std::string question = "本机的系统凭据存储中，「" + name +
                                         "」已存有另一把密钥。替换后那把密钥就从本机删除了，"
                                         "用它加密的数据只能凭它自己的恢复密钥打开。确定要替换吗？";
            if (!confirmReplace || !confirmReplace(question))
                return {false, "系统凭据存储中的同名条目存有另一把密钥，未替换，未作任何改动。"};
        }
        if (const auto why = same ? std::nullopt : whyNotKept(secrets, *key)) {
            if (secrets.isLocked())
                return {false, std::string("系统凭据存储（钥匙环）已锁定，未作任何改动。") + kUnlockKeyring};
            return {false, "无法把密钥存入系统凭据存储（" + *why + "），未作任何改动。"};
        }
    }
    const std::string notice = useKey(store, std::make_shared<const CardKey>(*key));
    return {true, "恢复密钥已导入，卡密可以使用了。" + notice};
}

}  // namespace vartelo
