// The stock key's way between the credential store and the data folders: one
// entry per folder's key, the older single entry moved to the folder it
// opens, no entry replaced without asking, a locked store named as locked and
// a damaged card table named with its file. The store here is a map; the same
// steps run against a real keyring in folders_on_one_keyring.sh.
#include "seal/card_key_setup.h"

#include <gtest/gtest.h>

#include <map>

#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"
#include "store/tables.h"
#include "tests/store/temp_data_dir.h"

namespace vartelo {
namespace {

class MapSecretStore : public SecretStore {
public:
    SecretAnswer read(const std::string& name) override {
        if (locked) return {};  // what a locked keyring's lookup gives back
        const auto found = entries.find(name);
        return {found == entries.end() ? std::string() : found->second, {}};
    }
    SecretAnswer write(const std::string& name, const std::string& value) override {
        if (locked) return {{}, "locked"};
        if (value.empty())
            entries.erase(name);
        else
            entries[name] = value;
        return {};
    }
    bool isLocked() override { return locked; }

    std::map<std::string, std::string> entries;
    bool locked = false;
};

std::string storedText(const CardKey& key) {
    return toBase64(key.bytes().data(), key.bytes().size());
}

class FoldersTest : public ::testing::Test {
protected:
    FoldersTest() : root(testing::makeTempDir()), shop1(root / "shop1"), shop2(root / "shop2") {
        for (auto* store : {&shop1, &shop2}) EXPECT_TRUE(addStockCards(*store, {{"A", "N-1", "S-1"}}));
    }
    ~FoldersTest() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
    RecordTableStore shop1, shop2;
    MapSecretStore secrets;
};

TEST_F(FoldersTest, EachFolderGetsItsOwnKeyAndARestoreForOneLeavesTheOther) {
    const CardKeyStart first = startCardKey(shop1, secrets, true);
    const CardKeyStart second = startCardKey(shop2, secrets, true);
    ASSERT_EQ(first.mode, CardKeyMode::Sealed);
    ASSERT_EQ(second.mode, CardKeyMode::Sealed);
    EXPECT_TRUE(first.keyMade && second.keyMade);
    const auto key1 = shop1.cardKey();
    const auto key2 = shop2.cardKey();
    EXPECT_NE(key1->checkText(), key2->checkText());
    EXPECT_EQ(secrets.entries.size(), 2u);
    EXPECT_EQ(secrets.entries.at(cardKeySecretName(key1->checkText())), storedText(*key1));

    // Shop 2's key restored (as on a new computer) leaves shop 1's entry alone.
    RecordTableStore again2(root / "shop2");
    EXPECT_TRUE(restoreCardKey(again2, secrets, recoveryTextOf(*key2)).ok);
    RecordTableStore again1(root / "shop1");
    EXPECT_EQ(startCardKey(again1, secrets, false).mode, CardKeyMode::Sealed);
    EXPECT_EQ(listAllStockCards(again1).value().at(0).cardSecret, "S-1");
    // And one shop's key is no key for the other.
    RecordTableStore wrong(root / "shop1");
    EXPECT_FALSE(restoreCardKey(wrong, secrets, recoveryTextOf(*key2)).ok);
    EXPECT_EQ(secrets.entries.size(), 2u);
}

TEST_F(FoldersTest, TheOlderSingleEntryMovesToTheFolderItOpens) {
    ASSERT_EQ(startCardKey(shop1, secrets, true).mode, CardKeyMode::Sealed);
    const auto key1 = shop1.cardKey();
    // As an older version kept it: one entry for every folder.
    secrets.entries = {{kCardKeySecretName, storedText(*key1)}};

    RecordTableStore other(root / "shop2");  // plain: the old key does not open it
    EXPECT_EQ(startCardKey(other, secrets, false).mode, CardKeyMode::Plain);
    EXPECT_EQ(secrets.entries.count(kCardKeySecretName), 1u) << "not this folder's";

    RecordTableStore again(root / "shop1");
    const CardKeyStart start = startCardKey(again, secrets, false);
    EXPECT_EQ(start.mode, CardKeyMode::Sealed);
    EXPECT_FALSE(start.keyMade);
    EXPECT_EQ(secrets.entries,
              (std::map<std::string, std::string>{{cardKeySecretName(key1->checkText()), storedText(*key1)}}));
}

TEST_F(FoldersTest, AnEntryHoldingAnotherKeyIsReplacedOnlyWhenTheSellerSaysSo) {
    ASSERT_EQ(startCardKey(shop1, secrets, true).mode, CardKeyMode::Sealed);
    const auto key = shop1.cardKey();
    const std::string name = cardKeySecretName(key->checkText());
    const std::string other = storedText(CardKey::generate());
    secrets.entries[name] = other;

    RecordTableStore again(root / "shop1");
    ASSERT_EQ(startCardKey(again, secrets, false).mode, CardKeyMode::Locked);
    std::vector<std::string> asked;
    const auto answer = [&](bool yes) {
        return [&asked, yes](const std::string& question) {
            asked.push_back(question);
            return yes;
        };
    };
    EXPECT_FALSE(restoreCardKey(again, secrets, recoveryTextOf(*key)).ok) << "nobody to ask: refused";
    EXPECT_FALSE(restoreCardKey(again, secrets, recoveryTextOf(*key), answer(false)).ok);
    EXPECT_EQ(secrets.entries.at(name), other);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("另一把密钥"), std::string::npos) << asked[0];
    EXPECT_TRUE(restoreCardKey(again, secrets, recoveryTextOf(*key), answer(true)).ok);
    EXPECT_EQ(secrets.entries.at(name), storedText(*key));
}

TEST_F(FoldersTest, ALockedKeyringIsNamedAsLockedNotAsAMissingKey) {
    ASSERT_EQ(startCardKey(shop1, secrets, true).mode, CardKeyMode::Sealed);
    secrets.locked = true;
    RecordTableStore again(root / "shop1");
    const CardKeyStart start = startCardKey(again, secrets, true);
    EXPECT_EQ(start.mode, CardKeyMode::Locked);
    EXPECT_TRUE(start.keyringLocked);
    EXPECT_NE(start.notice.find("已锁定"), std::string::npos) << start.notice;
    EXPECT_EQ(start.notice.find("没有加密它们的密钥"), std::string::npos) << start.notice;
    // Plain data behind a locked keyring: no key is made, the codes wait plain.
    const CardKeyStart plain = startCardKey(shop2, secrets, true);
    EXPECT_EQ(plain.mode, CardKeyMode::Plain);
    EXPECT_FALSE(plain.keyMade);
    EXPECT_NE(plain.notice.find("已锁定"), std::string::npos) << plain.notice;

    secrets.locked = false;  // unlocked: the next attempt finds the key
    EXPECT_EQ(startCardKey(again, secrets, false).mode, CardKeyMode::Sealed);
}

TEST_F(FoldersTest, AnEmptiedRecordsFileIsNamedNotTakenForPlainCodes) {
    ASSERT_EQ(startCardKey(shop1, secrets, true).mode, CardKeyMode::Sealed);
    testing::writeBytes(shop1.pathOf(tables::deliveredCards()), "");
    RecordTableStore again(root / "shop1");
    const CardKeyStart start = startCardKey(again, secrets, false);
    EXPECT_EQ(start.mode, CardKeyMode::Sealed);
    EXPECT_NE(start.notice.find("已发卡密.edb 是空文件"), std::string::npos) << start.notice;
    EXPECT_EQ(start.notice.find("明文"), std::string::npos) << start.notice;
}

}  // namespace
}  // namespace vartelo
