// Sealed card codes in the store: the values on disk, every reader's round
// trip, exact lookups, a changed cell, and files whose key is not at hand.
#include <gtest/gtest.h>

#include <set>

#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "store/delivery_rows.h"
#include "store/sealed_cards.h"
#include "store/table_use_impl.h"
#include "store/tables.h"
#include "tests/store/temp_data_dir.h"

namespace vartelo {
namespace {

using testing::execSql;
using testing::fileBytes;
using testing::queryRows;
using testing::tableContent;

// Fills every byte of the key with one character, so different fill characters give different
// keys; 'x' serves as the wrong key against 's' or 'k'.
std::shared_ptr<const CardKey> keyOf(char fill) {
    return std::make_shared<const CardKey>(*CardKey::fromBytes(std::string(CardKey::kSize, fill)));
}

// Every byte of every file in the data directory.
std::string allBytes(const std::filesystem::path& dir) {
    // Concatenates the raw bytes of every regular file under the directory, recursing into
    // subfolders, so a search for a plain code finds it in any file the store wrote.
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) all += fileBytes(entry.path());
    return all;
}

// The cell is the table file, the column and the row number 7; a sealed value must open only under
// the same key and the same cell, and only when no byte has been changed.
TEST(CardSealTest, SealedTextOpensOnlyWithItsKeyInItsOwnCellAndUnchanged) {
    const auto key = keyOf('k');
    const std::string plain = "卡密-8F3K-22QW";
    const CardCell cell{"库存卡密.edb", "宝贝卡密", 7};
    const std::string sealed = sealCardText(*key, cell, plain);
    // rfind with a start position of 0 only matches at the front, so this checks the "v2:" prefix.
    EXPECT_EQ(sealed.rfind("v2:", 0), 0u);
    EXPECT_EQ(sealed.find(plain), std::string::npos);
    EXPECT_TRUE(looksSealed(sealed));
    // Sealing the same plain text twice must give different results.
    EXPECT_NE(sealCardText(*key, cell, plain), sealed) << "a fresh nonce for every value";
    EXPECT_EQ(openCardText(*key, cell, sealed), plain);
    // An empty value survives the round trip as an empty value.
    EXPECT_EQ(openCardText(*key, cell, sealCardText(*key, cell, "")), "");

    std::string changed = sealed;
    // Sets the middle character to 'A', or to 'B' when it already is 'A', so the copy always
    // differs in exactly one character.
    changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
    // A column-bound value ties the text to a column name only, not to a table and row; it is
    // refused in the table of cases below.
    const std::string columnBound = sealColumnBoundCardText(*key, "宝贝卡密", plain);
    const struct {
        const char* what;
        std::shared_ptr<const CardKey> key;
        CardCell cell;
        std::string text;
    } refused[] = {
        {"another key", keyOf('x'), cell, sealed},
        {"another column", key, {"库存卡密.edb", "宝贝卡号", 7}, sealed},
        {"another row", key, {"库存卡密.edb", "宝贝卡密", 8}, sealed},
        {"another table", key, {"已发卡密.edb", "宝贝卡密", 7}, sealed},
        {"a changed byte", key, cell, changed},
        {"a plain value", key, cell, plain},
        {"cut short", key, cell, sealed.substr(0, 20)},
        {"a column-bound value where rows are bound", key, cell, columnBound},
    };
    // Each case must fail to open: another key, column, row or table, a changed byte, a plain
    // value, a value cut to 20 characters, and a column-bound value where a row-bound one is
    // expected.
    for (const auto& c : refused) EXPECT_FALSE(openCardText(*c.key, c.cell, c.text)) << c.what;
    // An older file's value opens in its column, whatever the row, while that file is not upgraded.
    EXPECT_EQ(openCardText(*key, {"库存卡密.edb", "宝贝卡密", 99}, columnBound, true), plain);
}

// Real sealed values of both kinds look sealed, even one sealed from an empty string; a bare or
// short "v1:"/"v2:" prefix, an upper-case "V2:", a "v3:" prefix, a plain code and the empty string
// do not.
TEST(CardSealTest, OnlyTextsShapedLikeSealedValuesLookSealed) {
    const auto key = keyOf('k');
    EXPECT_TRUE(looksSealed(sealColumnBoundCardText(*key, "宝贝卡号", "1234")));
    EXPECT_TRUE(looksSealed(sealCardText(*key, {"已发卡密.edb", "已发卡号", 1}, "")));
    // The "V2:" entry is two adjacent literals that join into one string.
    for (const char* code : {"v1:", "v2:ABCD", "v1:card-2024",
                             "V2:"
                             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                             "v3:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "8F3K-22QW", ""})
        EXPECT_FALSE(looksSealed(code)) << code;
}

// A recovery text is 56 characters plus 13 separators, which is 14 groups of 4 joined by 13
// dashes, for 69 characters in all.
TEST(RecoveryKeyTest, TextGivesTheKeyBackAndRefusesTypos) {
    const CardKey key = CardKey::generate();
    const std::string text = recoveryTextOf(key);
    EXPECT_EQ(text.size(), 56u + 13u) << text;
    EXPECT_EQ(keyOfRecoveryText(text)->bytes(), key.bytes());
    std::string loose;
    // Lower-casing every letter, swapping dashes for spaces and adding a trailing newline must
    // still give back the same key bytes.
    for (char c : text) loose += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(keyOfRecoveryText(loose + "\n")->bytes(), key.bytes()) << "case and separators do not matter";

    std::string typo = text;
    // Index 7 becomes 'Z', or 'Y' when it already is 'Z', so the change is real; a single changed
    // character must be refused.
    typo[7] = typo[7] == 'Z' ? 'Y' : 'Z';
    std::string swapped = text;
    std::swap(swapped[0], swapped[1]);
    // Also refused: one character short, one extra character, and an extra leading 'U'.
    for (const std::string& bad : {typo, text.substr(0, text.size() - 1), text + "7", std::string("U") + text})
        EXPECT_FALSE(keyOfRecoveryText(bad)) << bad;
    // Swapping the first two characters only changes the text when they differ, so the check is
    // skipped otherwise.
    if (swapped != text) EXPECT_FALSE(keyOfRecoveryText(swapped));
}

// Five cards go into stock, A's first card (NUM-A1) is delivered while the tables are still plain,
// and only then is the key set and the tables sealed; four cards remain in stock in the order A2,
// B1, A3, B2.
class SealedStoreTest : public testing::StoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(addMonitoredItem(store, "A"));
        ASSERT_TRUE(addMonitoredItem(store, "B"));
        ASSERT_TRUE(addStockCards(store, {{"A", "NUM-A1", "SEC-A1"},
                                          {"A", "NUM-A2", "SEC-A2"},
                                          {"B", "NUM-B1", "SEC-B1"},
                                          {"A", "NUM-A3", "SEC-A3"},
                                          {"B", "NUM-B2", "SEC-B2"}}));
        std::vector<StockCard> taken;
        // Delivered before sealing: plain records that the sealing must carry over.
        ASSERT_EQ(takeAndRecord(store, {"A", "T1", "buyer1", 1, "o1"}, "2013年7月9日", taken), TakeResult::Done);
        store.setCardKey(key);
        ASSERT_TRUE(sealCardTables(store));
    }

    std::shared_ptr<const CardKey> key = keyOf('s');
    std::filesystem::path stockFile() { return store.pathOf(tables::stockCards()); }
    std::filesystem::path recordsFile() { return store.pathOf(tables::deliveredCards()); }
};

// None of the listed codes may appear in any file, while the item names, order numbers and buyers
// stay plain; for the card columns only the first three characters are read, to check the "v2:"
// prefix.
TEST_F(SealedStoreTest, NoCodeIsLeftPlainInTheFilesAndTheOtherFieldsStayReadable) {
    const std::string bytes = allBytes(m_dataDir);
    for (const char* code : {"NUM-A1", "SEC-A1", "NUM-A2", "SEC-A2", "NUM-B2", "SEC-B2"})
        EXPECT_EQ(bytes.find(code), std::string::npos) << code;
    // The same columns in the same order; names and orders as any tool reads them.
    EXPECT_EQ(queryRows(stockFile(), "SELECT \"宝贝名称\", substr(\"宝贝卡号\", 1, 3) FROM records ORDER BY seq"),
              (std::vector<std::string>{"A|v2:", "B|v2:", "A|v2:", "B|v2:"}));
    EXPECT_EQ(queryRows(recordsFile(), "SELECT \"订单编号\", \"买家旺旺\", substr(\"已发卡密\", 1, 3) FROM records"),
              (std::vector<std::string>{"T1|buyer1|v2:"}));
    // The table's marker records it as sealed, and its key check matches the key in use.
    EXPECT_EQ(cardSealInfo(store, tables::stockCards()).state, CardSealState::Sealed);
    EXPECT_EQ(cardSealInfo(store, tables::deliveredCards()).keyCheck, key->checkText());
}

// NUM-A1 was delivered in SetUp, so the first stock card is NUM-A2.
TEST_F(SealedStoreTest, EveryReaderGetsThePlainCodes) {
    const auto all = listAllStockCards(store).value();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].cardNumber, "NUM-A2");
    EXPECT_EQ(all[0].cardSecret, "SEC-A2");
    EXPECT_EQ(listStockCards(store, "B").value().at(1).cardSecret, "SEC-B2");
    EXPECT_EQ(listStockCardsOfItem(store, "A").value().at(1).cardNumber, "NUM-A3");

    // Cards added and delivered after sealing go in sealed and come out plain.
    ASSERT_TRUE(addStockCard(store, {"B", "NUM-B3", "SEC-B3"}));
    std::vector<StockCard> taken;
    // Taking 2 of B's cards gives B1 and B2 in stock order, ahead of NUM-B3, which was added
    // later.
    ASSERT_EQ(takeAndRecord(store, {"B", "T2", "buyer2", 2, "o2"}, "2013年7月9日", taken), TakeResult::Done);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].cardSecret, "SEC-B2");
    ASSERT_TRUE(recordDelivery(store, {"C", "T3", "buyer3", 1, "NUM-C1", "SEC-C1", "", "2013年7月9日"}));

    // Four records: T1 with A1, T2 with B1 and B2, and T3 with C1.
    const auto records = loadDeliveryRecords(store).value();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].cardNumber, "NUM-A1");
    EXPECT_EQ(records[2].cardSecret, "SEC-B2");
    EXPECT_EQ(records[3].cardNumber, "NUM-C1");
    const auto rows = readDeliveryRowsAfter(store, 0).value();
    ASSERT_EQ(rows.rows.size(), 4u);
    // In the raw rows, fields 4 and 5 are the card number and secret, and they are opened the same
    // way as in the loaded records.
    EXPECT_EQ(rows.rows[1].field(4), "NUM-B1");
    EXPECT_EQ(rows.rows[1].field(5), "SEC-B1");
    const auto window = readDeliveryRowsOfSeqs(store, {rows.rows[1].seq}).value();
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].field(4), "NUM-B1");
    EXPECT_EQ(window[0].field(5), "SEC-B1");
    // A card number is found through its exact value, while the same kind of search never matches
    // a secret.
    EXPECT_EQ(findDeliveryRowSeqs(store, "NUM-B1").value(), std::vector<long long>{rows.rows[1].seq});
    EXPECT_TRUE(findDeliveryRowSeqs(store, "SEC-B1").value().empty()) << "secrets are never searched";
    const auto unfinished = loadUnfinishedDeliveries(store).value();
    ASSERT_EQ(unfinished.size(), 2u);
    EXPECT_EQ(unfinished[1].records.at(0).cardSecret, "SEC-B1");

    // The record-at-a-time interface too.
    auto use = store.openTable(tables::stockCards());
    // findFirst compares against the plain number even though the column on disk is sealed.
    ASSERT_TRUE(use.findFirst(Condition::fieldEquals("宝贝卡号", "NUM-A3")));
    EXPECT_EQ(use.readField("宝贝卡密"), "SEC-A3");
    // The fields are given as name, secret and number; std::nullopt leaves the item name as it
    // was, and the new number must read back plain.
    ASSERT_TRUE(use.modifyRecord({std::nullopt, std::string("SEC-A3b"), std::string("NUM-A3b")}));
    EXPECT_EQ(use.readField("宝贝卡号"), "NUM-A3b");
    // NUM-B3, added through addStockCard, must not appear in plain anywhere in the files either.
    EXPECT_EQ(allBytes(m_dataDir).find("NUM-B3"), std::string::npos);
}

TEST_F(SealedStoreTest, CardNumbersAreFoundExactlyThroughTheirHash) {
    std::vector<StockCard> taken;
    // Taking two of A's cards gives A2 and A3, so the records become T1/A1, T2/A2 and T2/A3, and
    // only B1 and B2 stay in stock.
    ASSERT_EQ(takeAndRecord(store, {"A", "T2", "buyer2", 2, "o2"}, "2013年7月9日", taken), TakeResult::Done);
    const auto seqs = [&](const std::string& number) {
        return findDeliveryRecordSeqsByCardNumber(store, number).value();
    };
    const auto records = loadDeliveryRecords(store).value();
    EXPECT_EQ(seqs("NUM-A1"), std::vector<long long>{records[0].seq});
    EXPECT_EQ(seqs("NUM-A3"), std::vector<long long>{records[2].seq});
    // Lookups match the whole number exactly and are case-sensitive, so a prefix or a lower-cased
    // number finds nothing.
    EXPECT_TRUE(seqs("NUM-A").empty()) << "no substring match";
    EXPECT_TRUE(seqs("num-a1").empty());
    EXPECT_EQ(findStockCardSeqsByNumber(store, "NUM-B2").value().size(), 1u);
    EXPECT_TRUE(findStockCardSeqsByNumber(store, "NUM-A2").value().empty()) << "delivered cards left the stock";
    // card_hash holds one row per card still in stock: here the 2 B cards.
    EXPECT_EQ(queryRows(stockFile(), "SELECT count(*) FROM card_hash"), std::vector<std::string>{"2"});
}

TEST_F(SealedStoreTest, ALargePasteIsSealedRowByRowLikeASmallOne) {
    // Large enough to be sealed beside the writes, in several runs and a part.
    constexpr int kCards = 1500;
    std::vector<StockCard> cards;
    for (int i = 0; i < kCards; ++i) cards.push_back({"C", "NUM-C" + std::to_string(i), "SEC-C" + std::to_string(i)});
    ASSERT_EQ(importStockCards(store, cards).outcome, StockImport::Outcome::Stored);

    const auto listed = listStockCards(store, "C").value();
    ASSERT_EQ(listed.size(), cards.size());
    const auto rows = queryRows(
        stockFile(), "SELECT seq, \"宝贝卡号\", \"宝贝卡密\" FROM records WHERE \"宝贝名称\" = 'C' ORDER BY seq");
    ASSERT_EQ(rows.size(), cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(listed[i].cardNumber, cards[i].cardNumber);
        EXPECT_EQ(listed[i].cardSecret, cards[i].cardSecret);
        // Each value opens in its own row and column only.
        const std::size_t bar1 = rows[i].find('|'), bar2 = rows[i].find('|', bar1 + 1);
        const long long seq = std::stoll(rows[i].substr(0, bar1));
        const std::string number = rows[i].substr(bar1 + 1, bar2 - bar1 - 1);
        const std::string secret = rows[i].substr(bar2 + 1);
        const std::string_view file = tables::stockCards().fileName;
        EXPECT_EQ(openCardText(*key, {file, "宝贝卡号", seq}, number), cards[i].cardNumber) << i;
        EXPECT_EQ(openCardText(*key, {file, "宝贝卡密", seq}, secret), cards[i].cardSecret) << i;
        // The same sealed number must not open under the next row number.
        EXPECT_FALSE(openCardText(*key, {file, "宝贝卡号", seq + 1}, number)) << i;
        EXPECT_EQ(listed[i].seq, seq);
    }
    // Lookups are checked at the first and last index and at 255 and 256.
    for (int i : {0, 255, 256, 1499})
        EXPECT_EQ(findStockCardSeqsByNumber(store, "NUM-C" + std::to_string(i)).value(),
                  std::vector<long long>{listed[i].seq})
            << i;
    // 1504 is the 1500 imported cards plus the 4 that were already in stock.
    EXPECT_EQ(queryRows(stockFile(), "SELECT count(*) FROM card_hash"), std::vector<std::string>{"1504"});
    EXPECT_EQ(allBytes(m_dataDir).find("SEC-C1234"), std::string::npos);
}

// Neither a missing key nor a wrong key can read, add to, take from or reseal the card tables, and
// the failure text must contain 恢复密钥; both tables' contents stay unchanged.
TEST_F(SealedStoreTest, WithoutItsKeyASealedFileIsNeitherReadNorWritten) {
    const auto before = std::make_pair(tableContent(stockFile()), tableContent(recordsFile()));
    for (auto other : {std::shared_ptr<const CardKey>(), keyOf('x')}) {
        RecordTableStore stranger(m_dataDir);
        stranger.setCardKey(other);
        EXPECT_FALSE(listAllStockCards(stranger));
        EXPECT_FALSE(loadDeliveryRecords(stranger));
        EXPECT_FALSE(addStockCard(stranger, {"A", "NEW", "NEW"}));
        std::vector<StockCard> taken;
        EXPECT_EQ(takeAndRecord(stranger, {"A", "T9", "b", 1, "o9"}, "x", taken), TakeResult::TableError);
        EXPECT_NE(stranger.lastFailure().find("恢复密钥"), std::string::npos) << stranger.lastFailure();
        EXPECT_FALSE(sealCardTables(stranger));
        // The other tables stay usable.
        EXPECT_TRUE(loadMonitoredItems(stranger));
    }
    EXPECT_EQ(std::make_pair(tableContent(stockFile()), tableContent(recordsFile())), before);
}

// The key is checked again on each use even when the connection is kept, and the earlier results
// return once the right key is set back.
TEST_F(SealedStoreTest, AKeptConnectionAsksForTheKeyOnEveryUse) {
    // Each use leaves its connection kept while the file stays the same.
    ASSERT_TRUE(listAllStockCards(store));
    ASSERT_TRUE(loadDeliveryRecords(store));
    for (auto other : {std::shared_ptr<const CardKey>(), keyOf('x')}) {
        store.setCardKey(other);
        EXPECT_FALSE(listAllStockCards(store));
        EXPECT_FALSE(loadDeliveryRecords(store));
        EXPECT_FALSE(addStockCard(store, {"A", "NEW", "NEW"}));
        EXPECT_NE(store.lastFailure().find("恢复密钥"), std::string::npos) << store.lastFailure();
    }
    store.setCardKey(key);  // restored
    EXPECT_EQ(listAllStockCards(store).value().at(0).cardNumber, "NUM-A2");
    EXPECT_EQ(loadDeliveryRecords(store).value().at(0).cardSecret, "SEC-A1");
}

TEST_F(SealedStoreTest, ABulkWriteSettingsEndWithIt) {
    // What a fresh connection has; the sealing and an import change it for
    // their own statements only, though their connection is kept afterwards.
    const auto settingsOf = [](sqlite::Database& db) {
        std::string text;
        for (const char* pragma : {"PRAGMA cache_size", "PRAGMA secure_delete"}) {
            auto q = db.prepare(pragma);
            text += (q.step() == sqlite::Statement::Step::Row ? std::to_string(q.integer(0)) : "?") + " ";
        }
        return text;
    };
    auto fresh = sqlite::Database::open(stockFile(), 1000);
    const std::string expected = settingsOf(fresh);
    {
        auto use = store.openTable(tables::stockCards());
        EXPECT_EQ(settingsOf(use.internals().db), expected) << "after sealing";
    }
    ASSERT_TRUE(addStockCards(store, {{"A", "NUM-A4", "SEC-A4"}, {"B", "NUM-B4", "SEC-B4"}}));
    auto use = store.openTable(tables::stockCards());
    EXPECT_EQ(settingsOf(use.internals().db), expected) << "after an import";
}

TEST_F(SealedStoreTest, AChangedCellIsReportedAndItsCardNeverGiven) {
    std::vector<UnreadableCard> reported;
    store.setUnreadableCardListener([&](const UnreadableCard& c) { reported.push_back(c); });
    // Four characters of the first card's sealed secret changed by hand.
    execSql(stockFile(),
            "UPDATE records SET \"宝贝卡密\" = substr(\"宝贝卡密\", 1, 10) || 'AAAA' || substr(\"宝贝卡密\", 15) "
            "WHERE seq = (SELECT min(seq) FROM records)");
    std::vector<StockCard> taken;
    ASSERT_EQ(takeAndRecord(store, {"A", "T2", "buyer2", 1, "o2"}, "2013年7月9日", taken), TakeResult::Done);
    ASSERT_EQ(taken.size(), 1u);
    // The first remaining stock card, NUM-A2, no longer opens, so the take moves on to NUM-A3 and
    // reports record 1 of the stock table.
    EXPECT_EQ(taken[0].cardNumber, "NUM-A3") << "the damaged first card is passed over";
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0].table, "库存卡密.edb");
    EXPECT_EQ(reported[0].field, "宝贝卡密");
    EXPECT_EQ(reported[0].recordNumber, 1);
    // kUnreadableCardText stands in for the value that does not open, so the list still has the
    // card's row.
    EXPECT_EQ(listAllStockCards(store).value().at(0).cardSecret, kUnreadableCardText);

    // A delivered record's cell: shown as unreadable, its sub-order never sent.
    reported.clear();
    // substr from 5 drops the first four characters, "v2:" plus one more, and "v2:" is put back,
    // so the value keeps its prefix but loses one character and no longer opens.
    execSql(recordsFile(),
            "UPDATE records SET \"已发卡号\" = 'v2:' || substr(\"已发卡号\", 5) WHERE \"订单编号\" = 'T2'");
    // Only T1 is left unfinished, since the sub-order whose cell does not open is never sent, and
    // record 2 of the delivered-cards table is reported.
    const auto unfinished = loadUnfinishedDeliveries(store).value();
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].order.orderNumber, "T1");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].table, "已发卡密.edb");
    EXPECT_EQ(reported[0].recordNumber, 2);
    EXPECT_EQ(readDeliveryRowsAfter(store, 0).value().rows.at(1).field(4), kUnreadableCardText);
}

TEST_F(SealedStoreTest, SealingTwiceChangesNothingAndPlainTablesStayPlainWithoutAKey) {
    const auto before = tableContent(stockFile());
    // Sealing an already sealed table again must leave its content unchanged.
    EXPECT_TRUE(sealCardTables(store));
    EXPECT_EQ(tableContent(stockFile()), before);

    const auto fresh = testing::makeTempDir();
    RecordTableStore plain(fresh / "data");
    ASSERT_TRUE(addStockCard(plain, {"A", "NUM-P", "SEC-P"}));
    // Without a key, sealing fails and the secret stays plain on disk, while lookup by number
    // still finds the card in a plain table.
    EXPECT_FALSE(sealCardTables(plain)) << "no key";
    EXPECT_NE(testing::tableBytes(plain.pathOf(tables::stockCards())).find("SEC-P"), std::string::npos);
    EXPECT_EQ(findStockCardSeqsByNumber(plain, "NUM-P").value().size(), 1u);
    std::filesystem::remove_all(fresh);
}

}  // namespace
}  // namespace vartelo
