// The named uses of 监控宝贝.edb, 库存卡密.edb and 配置.edb.

#include <gtest/gtest.h>

#include "store/tables.h"
#include "temp_data_dir.h"

namespace vartelo {
namespace {

// Each card's number is "no-" followed by its secret, so a taken card can be checked against its
// secret. The helpers list secrets and item names in the order the store returns them.
class CatalogueUsesTest : public testing::StoreTest {
protected:
    void addCards(const std::string& item, const std::vector<std::string>& secrets) {
        for (const auto& s : secrets) ASSERT_TRUE(addStockCard(store, {item, "no-" + s, s}));
    }
    std::vector<std::string> secretsOf(const std::string& item) {
        std::vector<std::string> out;
        // value() makes a failed listing fail the test rather than read as an empty list.
        const auto cards = listStockCards(store, item).value();
        for (const auto& c : cards) out.push_back(c.cardSecret);
        return out;
    }
    std::vector<std::string> itemNames() {
        std::vector<std::string> out;
        const auto items = loadMonitoredItems(store).value();
        for (const auto& i : items) out.push_back(i.name);
        return out;
    }
};

// A new item has an empty note, a purchase limit of 0 and needs cards. The raw row shows limit "0"
// and the flag text that reads true. Record numbers start at 1, so records 0 and 2 read nothing.
TEST_F(CatalogueUsesTest, AddedItemHasItsInitialFields) {
    ASSERT_TRUE(addMonitoredItem(store, "点卡"));
    const auto item = readMonitoredItem(store, 1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "点卡");
    EXPECT_EQ(item->note, "");
    EXPECT_EQ(item->purchaseLimit, 0);
    EXPECT_TRUE(item->needsCards);
    // queryRows joins the columns of a row with '|'.
    EXPECT_EQ(testing::queryRows(store.pathOf(tables::monitoredItems()),
                                 "SELECT \"限拍件数\", \"是否需要卡密信息\" FROM records"),
              std::vector<std::string>{"0|真"});
    EXPECT_FALSE(readMonitoredItem(store, 2));
    EXPECT_FALSE(readMonitoredItem(store, 0));
}

// A trailing space, a change of case, a full-width space, a full-width letter or an empty name
// each fail to match. Taking a card for a name with no cards still succeeds.
TEST_F(CatalogueUsesTest, ItemNamesCompareByteForByte) {
    ASSERT_TRUE(addMonitoredItem(store, "Game Card"));
    EXPECT_TRUE(isItemMonitored(store, "Game Card"));
    for (const char* other : {"Game Card ", "game card", "Game　Card", "Ｇame Card", ""})
        EXPECT_FALSE(isItemMonitored(store, other)) << other;
    addCards("Game Card", {"s1"});
    StockCard card;
    ASSERT_TRUE(takeStockCard(store, "Game Card ", card));
    // A successful take with no matching card leaves the default card, whose secret is empty, and
    // stock is unchanged.
    EXPECT_EQ(card.cardSecret, "");
    EXPECT_EQ(countStockCards(store, "Game Card"), 1);
}

TEST_F(CatalogueUsesTest, EmptyItemTableMonitorsNothing) {
    EXPECT_FALSE(isItemMonitored(store, ""));
}

// Writing record 3 when only two records exist fails, and no record is added.
TEST_F(CatalogueUsesTest, WriteReplacesAllFourFields) {
    ASSERT_TRUE(addMonitoredItem(store, "A"));
    ASSERT_TRUE(addMonitoredItem(store, "B"));
    ASSERT_TRUE(writeMonitoredItem(store, 2, {"B2", "note", 5, false}));
    EXPECT_FALSE(writeMonitoredItem(store, 3, {"C", "", 0, true}));
    const auto b = readMonitoredItem(store, 2).value();
    EXPECT_EQ(b.name, "B2");
    EXPECT_EQ(b.note, "note");
    EXPECT_EQ(b.purchaseLimit, 5);
    EXPECT_FALSE(b.needsCards);
    EXPECT_EQ(itemNames(), (std::vector<std::string>{"A", "B2"}));
}

// The write goes ahead only when the record still has the name the caller saw. Record 1 holds A,
// so a write that expects "B" there is refused.
TEST_F(CatalogueUsesTest, CheckedWriteActsOnlyOnTheItemTheRowShowed) {
    ASSERT_TRUE(addMonitoredItem(store, "A"));
    ASSERT_TRUE(addMonitoredItem(store, "B"));
    EXPECT_FALSE(writeMonitoredItemIfNamed(store, 1, "B", {"X", "", 0, true}));
    EXPECT_TRUE(writeMonitoredItemIfNamed(store, 2, "B", {"X", "", 0, true}));
    EXPECT_EQ(itemNames(), (std::vector<std::string>{"A", "X"}));
}

// Removal takes pairs of record number and shown name, and also deletes the cards of the removed
// items. The cards went in as a1(1), c1(2), b1(3), b2(4), so c1 ends up as record 1.
TEST_F(CatalogueUsesTest, RemovingTheFirstTwoOfThreeLeavesTheThirdAndItsCards) {
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(addMonitoredItem(store, name));
    addCards("A", {"a1"});
    addCards("C", {"c1"});
    addCards("B", {"b1", "b2"});
    ASSERT_TRUE(removeMonitoredItems(store, {{1, "A"}, {2, "B"}}));
    EXPECT_EQ(itemNames(), std::vector<std::string>{"C"});
    EXPECT_TRUE(secretsOf("A").empty());
    EXPECT_TRUE(secretsOf("B").empty());
    EXPECT_EQ(secretsOf("C"), std::vector<std::string>{"c1"});
    EXPECT_EQ(listStockCards(store, "C")->front().recordNumber, 1);
}

TEST_F(CatalogueUsesTest, RemovalSkipsRowsWhoseRecordChangedSinceTheReload) {
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(addMonitoredItem(store, name));
    addCards("B", {"b1"});
    addCards("C", {"c1"});
    // The list showed A B C; A was removed elsewhere, so position 2 now holds C
    // and position 3 nothing: neither row still shows its record.
    ASSERT_TRUE(removeMonitoredItems(store, {{1, "A"}}));
    // Both pairs are skipped, yet the call still returns true, and the cards of B and C survive.
    ASSERT_TRUE(removeMonitoredItems(store, {{2, "B"}, {3, "C"}}));
    EXPECT_EQ(itemNames(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(secretsOf("B"), std::vector<std::string>{"b1"});
    EXPECT_EQ(secretsOf("C"), std::vector<std::string>{"c1"});
}

// Taking for an item with no cards succeeds, but leaves every field of the out parameter and the
// table content as they were.
TEST_F(CatalogueUsesTest, TakingACardOfAnItemWithoutCardsChangesNothing) {
    addCards("A", {"a1"});
    const auto before = testing::tableContent(store.pathOf(tables::stockCards()));
    StockCard card{"kept", "kn", "ks", 9, 4};
    ASSERT_TRUE(takeStockCard(store, "B", card));
    EXPECT_EQ(card.itemName, "kept");
    EXPECT_EQ(card.cardNumber, "kn");
    EXPECT_EQ(card.cardSecret, "ks");
    EXPECT_EQ(card.recordNumber, 9);
    EXPECT_EQ(testing::tableContent(store.pathOf(tables::stockCards())), before);
}

// The card records are b1(1), a1(2), a2(3), b2(4). Taking A's first card removes record 2, so a2
// moves to 2 and b2 to 3. Record numbers are positions, not stable ids.
TEST_F(CatalogueUsesTest, TakingRemovesTheFirstEnteredCardAndRenumbersTheRest) {
    addCards("B", {"b1"});
    addCards("A", {"a1", "a2"});
    addCards("B", {"b2"});
    StockCard card;
    ASSERT_TRUE(takeStockCard(store, "A", card));
    EXPECT_EQ(card.itemName, "A");
    EXPECT_EQ(card.cardSecret, "a1");
    EXPECT_EQ(card.cardNumber, "no-a1");
    const auto rest = listStockCards(store, "B").value();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].recordNumber, 1);
    EXPECT_EQ(rest[1].recordNumber, 3);  // was 4
    EXPECT_EQ(listStockCards(store, "A")->front().recordNumber, 2);
}

// Marking does not renumber records before the purge, so 5 still hits a5 after 2 is marked.
// Records 2, 3 and 5 go, leaving a1 and a4.
TEST_F(CatalogueUsesTest, MarkingByNumberThenOnePurgeRemovesExactlyThoseCards) {
    addCards("A", {"a1", "a2", "a3", "a4", "a5"});
    ASSERT_TRUE(markStockCard(store, 2));
    ASSERT_TRUE(markStockCard(store, 5));
    ASSERT_TRUE(markStockCard(store, 3));
    ASSERT_TRUE(markStockCard(store, 9));  // no such record: nothing happens
    ASSERT_TRUE(purgeStockCards(store));
    EXPECT_EQ(secretsOf("A"), (std::vector<std::string>{"a1", "a4"}));
}

// A seq is a stable id. The take removes a1, and marking the seqs of a3 and a1 then hits only a3,
// since the missing seq is ignored. That leaves a2 and a4.
TEST_F(CatalogueUsesTest, MarkingBySeqHitsTheCardsShownEvenAfterATake) {
    addCards("A", {"a1", "a2", "a3", "a4"});
    const auto shown = listStockCards(store, "A").value();
    StockCard taken;
    ASSERT_TRUE(takeStockCard(store, "A", taken));  // a delivery in between renumbers everything
    ASSERT_TRUE(markStockCardsBySeq(store, {shown[2].seq, shown[0].seq}));
    ASSERT_TRUE(purgeStockCards(store));
    EXPECT_EQ(secretsOf("A"), (std::vector<std::string>{"a2", "a4"}));
}

// A marked card stays in the table until purged, but count and take both skip it.
TEST_F(CatalogueUsesTest, MarkedCardsAreNeitherTakenNorCounted) {
    addCards("A", {"a1", "a2"});
    ASSERT_TRUE(markStockCard(store, 1));
    EXPECT_EQ(countStockCards(store, "A"), 1);
    StockCard card;
    ASSERT_TRUE(takeStockCard(store, "A", card));
    EXPECT_EQ(card.cardSecret, "a2");
}

// The item name must match exactly, so cards of "A " survive marking "A".
TEST_F(CatalogueUsesTest, MarkingAnItemsCardsLeavesOtherItems) {
    addCards("A", {"a1"});
    addCards("A ", {"a2"});
    addCards("B", {"b1"});
    ASSERT_TRUE(markStockCardsOfItem(store, "A"));
    ASSERT_TRUE(purgeStockCards(store));
    EXPECT_TRUE(secretsOf("A").empty());
    EXPECT_EQ(secretsOf("A "), std::vector<std::string>{"a2"});
    EXPECT_EQ(secretsOf("B"), std::vector<std::string>{"b1"});
}

// Only stock cards are renamed. The monitored item and the delivery record still say "A".
TEST_F(CatalogueUsesTest, RenameRewritesOnlyThatItemsCards) {
    addCards("A", {"a1"});
    addCards("B", {"b1"});
    addCards("A", {"a2"});
    ASSERT_TRUE(addMonitoredItem(store, "A"));
    ASSERT_TRUE(recordDelivery(store, {"A", "1", "buyer", 1, "n", "s", "", "t"}));
    ASSERT_TRUE(renameStockCards(store, "A", "Z"));
    EXPECT_EQ(secretsOf("Z"), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_TRUE(secretsOf("A").empty());
    EXPECT_EQ(secretsOf("B"), std::vector<std::string>{"b1"});
    EXPECT_EQ(itemNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(loadDeliveryRecords(store)->front().itemName, "A");
}

// The progress callback runs once per card and ends at (5, 5). The raw table holds the cards in
// seq order, secret before number in this query.
TEST_F(CatalogueUsesTest, BatchOfCardsIsAddedInOrderWithProgress) {
    std::vector<StockCard> cards;
    for (int i = 0; i < 5; ++i) cards.push_back({"A", "n" + std::to_string(i), "s" + std::to_string(i)});
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    ASSERT_TRUE(
        addStockCards(store, cards, [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); }));
    EXPECT_EQ(secretsOf("A"), (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4"}));
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps.back(), (std::pair<std::size_t, std::size_t>{5, 5}));
    EXPECT_EQ(testing::queryRows(store.pathOf(tables::stockCards()),
                                 "SELECT \"宝贝卡密\", \"宝贝卡号\" FROM records ORDER BY seq LIMIT 1"),
              std::vector<std::string>{"s0|n0"});
}

// A fresh store reads an empty path but has a row to update, as the count of 1 shows. Once the
// table has no rows, storing fails and adds nothing.
TEST_F(CatalogueUsesTest, ClientPathIsLookedUpAndChangedNeverAdded) {
    EXPECT_EQ(loadClientPath(store), "");
    ASSERT_TRUE(storeClientPath(store, "/opt/阿里旺旺/AliIM"));
    EXPECT_EQ(loadClientPath(store), "/opt/阿里旺旺/AliIM");
    EXPECT_EQ(testing::queryRows(store.pathOf(tables::configEntries()), "SELECT count(*) FROM records"),
              std::vector<std::string>{"1"});
    testing::execSql(store.pathOf(tables::configEntries()), "DELETE FROM records");
    EXPECT_FALSE(storeClientPath(store, "/x"));
    EXPECT_EQ(loadClientPath(store), "");
    EXPECT_EQ(testing::queryRows(store.pathOf(tables::configEntries()), "SELECT count(*) FROM records"),
              std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace vartelo
