// Each sealed value belongs to its row: a cell copied into another row does
// not open there and its card is never given to anyone, while the program's
// own moves (a rename, a purge, the take into the records) keep every value
// open. Files of the first version are upgraded once; sealed text is never
// taken for a code.
#include <gtest/gtest.h>

#include "seal/card_key_setup.h"
#include "store/card_fields.h"
#include "store/card_seal.h"
#include "store/delivery_rows.h"
#include "store/sealed_cards.h"
#include "store/tables.h"
#include "tests/seal/older_seal.h"
#include "tests/store/temp_data_dir.h"

namespace vartelo {
namespace {

using testing::execSql;
using testing::fileBytes;
using testing::queryRows;

std::shared_ptr<const CardKey> keyOf(char fill) {
    return std::make_shared<const CardKey>(*CardKey::fromBytes(std::string(CardKey::kSize, fill)));
}

class RowBindingTest : public testing::StoreTest {
protected:
    void SetUp() override {
        store.setUnreadableCardListener([this](const UnreadableCard& c) { reported.push_back(c); });
        ASSERT_TRUE(addMonitoredItem(store, "A"));
        ASSERT_TRUE(addMonitoredItem(store, "B"));
        store.setCardKey(key);
        ASSERT_TRUE(sealCardTables(store));
        ASSERT_TRUE(addStockCards(store, {{"A", "NUM-A1", "SEC-A1"},
                                          {"B", "NUM-B1", "SEC-B1"},
                                          {"A", "NUM-A2", "SEC-A2"},
                                          {"B", "NUM-B2", "SEC-B2"}}));
    }

    std::filesystem::path stockFile() { return store.pathOf(tables::stockCards()); }
    std::filesystem::path recordsFile() { return store.pathOf(tables::deliveredCards()); }
    // Both card cells of row `from` copied over those of row `to`, as an SQLite tool would.
    void copyCells(const std::filesystem::path& file, const std::string& number, const std::string& secret,
                   const std::string& from, const std::string& to) {
        execSql(file, "UPDATE records SET (\"" + number + "\", \"" + secret + "\") = (SELECT \"" + number + "\", \"" +
                          secret + "\" FROM records WHERE " + from + ") WHERE " + to);
    }
    std::vector<std::string> givenNumbers(const std::string& item, const std::string& order, int quantity) {
        std::vector<StockCard> taken;
        const TakeResult result =
            takeAndRecord(store, {item, order, "buyer-" + order, quantity, "o-" + order}, "2013年7月9日", taken);
        std::vector<std::string> numbers;
        if (result != TakeResult::Done) return numbers;
        for (const auto& card : taken) numbers.push_back(card.cardNumber);
        return numbers;
    }

    std::shared_ptr<const CardKey> key = keyOf('r');
    std::vector<UnreadableCard> reported;
};

TEST_F(RowBindingTest, AStockCellCopiedOverAnotherCardIsGivenToNobody) {
    // Item B's first card copied over item A's first card: before row binding
    // both buyers got NUM-B1.
    copyCells(stockFile(), "宝贝卡号", "宝贝卡密", "seq = 2", "seq = 1");
    EXPECT_EQ(givenNumbers("A", "T1", 1), std::vector<std::string>{"NUM-A2"}) << "the copy is passed over";
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported[0].table, "库存卡密.edb");
    EXPECT_EQ(reported[0].recordNumber, 1);
    EXPECT_EQ(givenNumbers("B", "T2", 1), std::vector<std::string>{"NUM-B1"}) << "the original goes to B's buyer only";
    EXPECT_EQ(countStockCards(store, "A"), 0) << "a card that does not open is no stock";
    EXPECT_TRUE(givenNumbers("A", "T3", 1).empty());
}

TEST_F(RowBindingTest, CellsCopiedIntoARecordWaitingForItsResendAreNeverSent) {
    ASSERT_EQ(givenNumbers("A", "T1", 1), std::vector<std::string>{"NUM-A1"});
    ASSERT_EQ(givenNumbers("B", "T2", 1), std::vector<std::string>{"NUM-B1"});
    // Another buyer's record over T2's own (records to records), and a stock
    // card over T1's (stock to records): neither opens in its new row.
    copyCells(recordsFile(), "已发卡号", "已发卡密", "\"订单编号\" = 'T1'", "\"订单编号\" = 'T2'");
    const std::string stockNumber = queryRows(stockFile(), "SELECT \"宝贝卡号\" FROM records WHERE seq = 3").at(0);
    execSql(recordsFile(), "UPDATE records SET \"已发卡号\" = '" + stockNumber + "' WHERE \"订单编号\" = 'T1'");
    EXPECT_TRUE(loadUnfinishedDeliveries(store).value().empty()) << "neither sub-order is sent again";
    ASSERT_EQ(reported.size(), 3u) << "T1's number, T2's number and secret";
    EXPECT_EQ(reported[0].table, "已发卡密.edb");
    const auto records = loadDeliveryRecords(store).value();
    EXPECT_EQ(records.at(0).cardNumber, kUnreadableCardText);
    EXPECT_EQ(records.at(1).cardNumber, kUnreadableCardText);
    EXPECT_EQ(records.at(1).cardSecret, kUnreadableCardText) << "the copied secret opens in its own row only";
}

TEST_F(RowBindingTest, TheProgramsOwnMovesKeepEveryValueOpen) {
    // A purge renumbers the records behind it; a rename changes the item of each card.
    ASSERT_TRUE(markStockCard(store, 1));
    ASSERT_TRUE(purgeStockCards(store));
    ASSERT_TRUE(renameStockCards(store, "B", "B2"));
    ASSERT_TRUE(addStockCard(store, {"A", "NUM-A3", "SEC-A3"}));
    const auto all = listAllStockCards(store).value();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].recordNumber, 1);
    EXPECT_EQ(all[0].cardSecret, "SEC-B1");
    EXPECT_EQ(all[3].cardNumber, "NUM-A3");
    // The take seals each card again for the record it becomes.
    EXPECT_EQ(givenNumbers("A", "T1", 2), (std::vector<std::string>{"NUM-A2", "NUM-A3"}));
    ASSERT_TRUE(recordDelivery(store, {"C", "T9", "b", 1, "NUM-C1", "SEC-C1", "", "2013年7月9日"}));
    {
        auto use = store.openTable(tables::deliveredCards());
        ASSERT_TRUE(use.markDeleted());  // the first record goes, the rest move up
        ASSERT_TRUE(use.purgeDeleted());
    }
    const auto records = loadDeliveryRecords(store).value();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].cardSecret, "SEC-A3");
    EXPECT_EQ(records[1].cardNumber, "NUM-C1");
    EXPECT_EQ(loadUnfinishedDeliveries(store).value().at(0).records.at(0).cardSecret, "SEC-A3");
    EXPECT_EQ(findDeliveryRecordSeqsByCardNumber(store, "NUM-A3").value().size(), 1u);
    EXPECT_TRUE(reported.empty());
}

TEST_F(RowBindingTest, AnOlderFileIsUpgradedOnceAndACopyFoundThereIsGivenToNobody) {
    // A folder of the first version, where a cell was already copied between rows.
    const auto older = testing::makeTempDir();
    {
        RecordTableStore plain(older / "data");
        ASSERT_TRUE(addStockCards(plain, {{"A", "N1", "S1"}, {"A", "N2", "S2"}, {"A", "N3", "S3"}}));
        ASSERT_TRUE(recordDelivery(plain, {"A", "T1", "b", 1, "D1", "DS1", "", "2013年7月9日"}));
        testing::sealColumnBound(plain.pathOf(tables::stockCards()), "宝贝卡号", "宝贝卡密", *key);
        testing::sealColumnBound(plain.pathOf(tables::deliveredCards()), "已发卡号", "已发卡密", *key);
        copyCells(plain.pathOf(tables::stockCards()), "宝贝卡号", "宝贝卡密", "seq = 3", "seq = 1");
    }
    RecordTableStore upgraded(older / "data");
    upgraded.setCardKey(key);
    // Still readable before the upgrade, the copy included (the first version could not tell).
    EXPECT_EQ(listAllStockCards(upgraded).value().at(0).cardNumber, "N3");
    const std::string before = fileBytes(upgraded.pathOf(tables::stockCards()));
    ASSERT_TRUE(sealCardTables(upgraded));
    EXPECT_EQ(cardSealInfo(upgraded, tables::stockCards()).version, kSealVersion);
    EXPECT_EQ(cardSealInfo(upgraded, tables::deliveredCards()).version, kSealVersion);
    EXPECT_EQ(queryRows(upgraded.pathOf(tables::stockCards()),
                        "SELECT seq, substr(\"宝贝卡号\", 1, 3), substr(\"宝贝卡密\", 1, 3) FROM records"),
              (std::vector<std::string>{"1|v1:|v1:", "2|v2:|v2:", "3|v1:|v1:"}))
        << "both rows holding the same value stay as they were, and open nowhere now";
    const auto cards = listAllStockCards(upgraded).value();
    EXPECT_EQ(cards.at(0).cardNumber, kUnreadableCardText);
    EXPECT_EQ(cards.at(1).cardSecret, "S2");
    EXPECT_EQ(cards.at(2).cardNumber, kUnreadableCardText);
    EXPECT_EQ(loadDeliveryRecords(upgraded).value().at(0).cardSecret, "DS1");
    // Once is enough: the next start changes nothing.
    const std::string after = fileBytes(upgraded.pathOf(tables::stockCards()));
    EXPECT_NE(after, before);
    ASSERT_TRUE(sealCardTables(upgraded));
    EXPECT_EQ(fileBytes(upgraded.pathOf(tables::stockCards())), after);
    std::filesystem::remove_all(older);
}

TEST_F(RowBindingTest, ATableThatLostItsMarkerIsRefusedUntouchedAndGetsItBackWhenEveryValueOpens) {
    ASSERT_EQ(givenNumbers("A", "T1", 1), std::vector<std::string>{"NUM-A1"});
    // An SQLite tool "cleaning up" unknown tables.
    execSql(stockFile(), "DROP TABLE card_seal");
    const std::string before = fileBytes(stockFile());
    RecordTableStore again(m_dataDir);
    EXPECT_EQ(cardSealInfo(again, tables::stockCards()).state, CardSealState::MarkerLost);
    EXPECT_FALSE(listAllStockCards(again)) << "sealed text is never listed, sent or sealed again as codes";
    EXPECT_NE(again.lastFailure().find("card_seal"), std::string::npos) << again.lastFailure();
    std::vector<StockCard> taken;
    again.setCardKey(key);  // the records table's key: the stock still refuses
    EXPECT_EQ(takeAndRecord(again, {"A", "T2", "b", 1, "o"}, "x", taken), TakeResult::TableError);
    again.setCardKey(nullptr);
    EXPECT_FALSE(sealCardTables(again)) << "no key at hand";
    again.setCardKey(keyOf('x'));
    EXPECT_FALSE(sealCardTables(again)) << "another key opens nothing";
    EXPECT_EQ(fileBytes(stockFile()), before);

    again.setCardKey(key);
    const CardSealing mended = sealCardTablesReporting(again);
    EXPECT_TRUE(mended.allSealed);
    ASSERT_EQ(mended.markersRebuilt.size(), 1u);
    EXPECT_EQ(givenNumbers("B", "T3", 1), std::vector<std::string>{"NUM-B1"});
    EXPECT_EQ(findStockCardSeqsByNumber(again, "NUM-B2").value().size(), 1u) << "the hashes are back too";
}

TEST_F(RowBindingTest, AMarkerIsNotRebuiltWhileAnyValueFailsToOpen) {
    execSql(stockFile(), "DROP TABLE card_seal");
    copyCells(stockFile(), "宝贝卡号", "宝贝卡密", "seq = 2", "seq = 1");
    const std::string before = fileBytes(stockFile());
    const CardSealing sealing = sealCardTablesReporting(store);
    EXPECT_FALSE(sealing.allSealed);
    ASSERT_EQ(sealing.problems.size(), 1u);
    EXPECT_NE(sealing.problems[0].find("库存卡密.edb"), std::string::npos) << sealing.problems[0];
    EXPECT_EQ(fileBytes(stockFile()), before);
}

TEST_F(RowBindingTest, AnImportRepeatingASealedCardIsRefusedWhole) {
    const std::string before = fileBytes(stockFile());
    // NUM-A2 is in stock under A (record 3); under B it is another item's card.
    const StockImport refused = importStockCards(
        store, {{"A", "NUM-A9", "S9"}, {"A", "NUM-A2", "S2b"}, {"B", "NUM-A2", "S2c"}, {"A", "NUM-A9", "S9b"}});
    EXPECT_EQ(refused.outcome, StockImport::Outcome::Duplicates);
    ASSERT_EQ(refused.duplicates.size(), 2u);
    EXPECT_EQ(refused.duplicates[0].index, 1u);
    EXPECT_EQ(refused.duplicates[0].recordNumber, 3);
    EXPECT_EQ(refused.duplicates[1].index, 3u);
    EXPECT_EQ(refused.duplicates[1].recordNumber, 0);
    EXPECT_EQ(refused.duplicates[1].earlierIndex, 0u);
    EXPECT_EQ(fileBytes(stockFile()), before);
    const StockImport stored = importStockCards(store, {{"A", "NUM-A9", "S9"}, {"B", "NUM-A2", "S2c"}});
    EXPECT_EQ(stored.outcome, StockImport::Outcome::Stored);
    EXPECT_EQ(countStockCards(store, "A"), 3);
}

TEST(SealedTextTest, APlainFileHoldingSealedTextIsRefusedAndNeverSealedAgain) {
    const auto root = testing::makeTempDir();
    RecordTableStore store(root / "data");
    ASSERT_TRUE(addStockCards(store, {{"A", "N1", "S1"}}));
    // A backup's sealed value put in by hand: to anyone reading the file as
    // plain it is a card.
    const std::string sealed = sealCardText(*keyOf('q'), {"库存卡密.edb", "宝贝卡密", 1}, "S1");
    execSql(store.pathOf(tables::stockCards()),
            "INSERT INTO records(\"宝贝名称\", \"宝贝卡密\", \"宝贝卡号\") VALUES('A', '" + sealed + "', '7')");
    const std::string before = fileBytes(store.pathOf(tables::stockCards()));
    RecordTableStore fresh(root / "data");
    EXPECT_FALSE(listAllStockCards(fresh));
    fresh.setCardKey(keyOf('k'));
    EXPECT_FALSE(sealCardTables(fresh));
    EXPECT_EQ(fileBytes(store.pathOf(tables::stockCards())), before);

    // A sealed text sealed once more opens to sealed text: no code either.
    const CardCell cell{"库存卡密.edb", "宝贝卡密", 1};
    EXPECT_FALSE(cardCodeOf(keyOf('k').get(), kSealVersion, cell, sealCardText(*keyOf('k'), cell, sealed)));
    EXPECT_EQ(cardCodeOf(nullptr, 0, cell, "S1"), "S1");
    EXPECT_FALSE(cardCodeOf(nullptr, 0, cell, sealed));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vartelo
