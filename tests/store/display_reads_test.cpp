// The reads behind the records grid and the stock list: the rows added since a
// reader's last row, and one item's cards through its index.

#include <gtest/gtest.h>

#include "store/delivery_rows.h"
#include "store/tables.h"
#include "temp_data_dir.h"

namespace vartelo {
namespace {

class DisplayReadsTest : public testing::StoreTest {
protected:
    DeliveryRecord record(int n) {
        const std::string k = std::to_string(n);
        // Empty fields and text with separators of every kind must come back as stored.
        return DeliveryRecord{"点卡 " + k, "2026121300" + k, "买家,|" + k, n, "", "S\t" + k, "", "2026年12月13日" + k};
    }
    std::vector<std::string> fieldsOfRow(const PackedDeliveryRow& row) {
        std::vector<std::string> fields;
        for (int i = 0; i < 8; ++i) fields.emplace_back(row.field(i));
        return fields;
    }
};

TEST_F(DisplayReadsTest, RowsAfterASeqAreTheRecordsAddedSince) {
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(recordDelivery(store, record(n)));
    const auto first = readDeliveryRowsAfter(store, 0);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->rows.size(), 3u);
    EXPECT_EQ(first->total, 3);
    EXPECT_FALSE(first->anchor);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(fieldsOfRow(first->rows[n - 1]), fieldsOf(record(n)));

    for (int n = 4; n <= 5; ++n) ASSERT_TRUE(recordDelivery(store, record(n)));
    const auto later = readDeliveryRowsAfter(store, first->rows.back().seq);
    ASSERT_TRUE(later);
    ASSERT_EQ(later->rows.size(), 2u);
    EXPECT_EQ(fieldsOfRow(later->rows[0]), fieldsOf(record(4)));
    EXPECT_EQ(later->total, 5);
    ASSERT_TRUE(later->anchor);
    EXPECT_EQ(later->anchor->text, first->rows.back().text);
}

TEST_F(DisplayReadsTest, AGoneAnchorAndTheCountTellARemoval) {
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(recordDelivery(store, record(n)));
    const auto before = readDeliveryRowsAfter(store, 0).value();
    {
        auto use = store.openTable(tables::deliveredCards());
        ASSERT_TRUE(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "点卡 3")));
        ASSERT_TRUE(use.purgeDeleted());
    }
    const auto after = readDeliveryRowsAfter(store, before.rows.back().seq);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->anchor);
    EXPECT_EQ(after->total, 2);
    EXPECT_TRUE(after->rows.empty());
}

TEST_F(DisplayReadsTest, AnUnreadableRecordsTableGivesNothing) {
    ASSERT_TRUE(recordDelivery(store, record(1)));
    const auto file = store.pathOf(tables::deliveredCards());
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_FALSE(readDeliveryRowsAfter(store, 0));
}

TEST_F(DisplayReadsTest, OneItemsCardsMatchTheFullListing) {
    // Cards of three items interleaved, some marked: the indexed read gives the
    // item's unmarked cards in table order, and their numbers on request.
    for (int i = 0; i < 30; ++i) {
        const std::string item = i % 3 == 0 ? "A" : (i % 3 == 1 ? "B" : "点卡C");
        ASSERT_TRUE(addStockCard(store, {item, "no-" + std::to_string(i), "s-" + std::to_string(i)}));
    }
    ASSERT_TRUE(markStockCard(store, 5));  // a card of B
    ASSERT_TRUE(markStockCard(store, 8));  // a card of B
    for (const std::string item : {"A", "B", "点卡C", "none"}) {
        const auto full = listStockCards(store, item).value();
        const auto indexed = listStockCardsOfItem(store, item).value();
        ASSERT_EQ(indexed.size(), full.size()) << item;
        std::vector<long long> seqs;
        for (std::size_t i = 0; i < full.size(); ++i) {
            EXPECT_EQ(indexed[i].seq, full[i].seq);
            EXPECT_EQ(indexed[i].cardNumber, full[i].cardNumber);
            EXPECT_EQ(indexed[i].cardSecret, full[i].cardSecret);
            seqs.push_back(indexed[i].seq);
        }
        const auto numbers = stockRecordNumbers(store, seqs).value();
        for (std::size_t i = 0; i < full.size(); ++i) EXPECT_EQ(numbers[i], full[i].recordNumber) << item;
    }
    EXPECT_EQ(listStockCards(store, "B")->size(), 8u);
    EXPECT_EQ(listStockCards(store, "A")->at(2).recordNumber, 7);
}

TEST_F(DisplayReadsTest, NumbersOfCardsGoneSinceAreZeroAndTheRestMoveUp) {
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(addStockCard(store, {"A", "n", "s" + std::to_string(i)}));
    const auto cards = listStockCardsOfItem(store, "A").value();
    StockCard taken;
    ASSERT_TRUE(takeStockCard(store, "A", taken));  // the first card leaves the table
    std::vector<long long> seqs;
    for (const auto& card : cards) seqs.push_back(card.seq);
    EXPECT_EQ(stockRecordNumbers(store, seqs).value(), (std::vector<long long>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace vartelo
