// The reads behind the records grid and the stock list: the rows added since a
// reader's last row, and one item's cards through its index.

#include <gtest/gtest.h>

#include <algorithm>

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

TEST_F(DisplayReadsTest, SeqsComeInTableOrderWithTheirSpan) {
    // Order numbers 2026121300 1..12 sort apart from the seqs in the index.
    for (int n = 1; n <= 12; ++n) ASSERT_TRUE(recordDelivery(store, record(n)));
    auto span = readDeliverySeqSpan(store).value();
    EXPECT_EQ(span.count, 12);
    EXPECT_EQ(span.last - span.first + 1, 12);
    {
        auto use = store.openTable(tables::deliveredCards());
        ASSERT_TRUE(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "点卡 5")));
        ASSERT_TRUE(use.purgeDeleted());
    }
    span = readDeliverySeqSpan(store).value();
    EXPECT_EQ(span.count, 11);
    EXPECT_EQ(span.last - span.first + 1, 12);
    const auto all = readDeliverySeqsAfter(store, 0).value();
    ASSERT_EQ(all.seqs.size(), 11u);
    EXPECT_TRUE(std::is_sorted(all.seqs.begin(), all.seqs.end()));
    EXPECT_EQ(all.total, 11);
    const auto after = readDeliverySeqsAfter(store, all.seqs[8]).value();
    EXPECT_EQ(after.seqs, (std::vector<long long>{all.seqs[9], all.seqs[10]}));
    EXPECT_EQ(fieldsOfRow(*after.anchor), fieldsOf(record(10)));

    // A window of rows by seq: a seq gone is left out, the rest in table order.
    const auto rows = readDeliveryRowsOfSeqs(store, {all.seqs[5], span.first + 4, all.seqs[3]}).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(fieldsOfRow(rows[0]), fieldsOf(record(4)));
    EXPECT_EQ(fieldsOfRow(rows[1]), fieldsOf(record(7)));
    EXPECT_EQ(readDeliverySeqSpan(store)->count, 11);
}

TEST_F(DisplayReadsTest, EmptyTableHasAnEmptySpan) {
    const auto span = readDeliverySeqSpan(store).value();
    EXPECT_EQ(span.count, 0);
    EXPECT_TRUE(readDeliverySeqsAfter(store, 0)->seqs.empty());
}

struct FindCase {
    const char* text;
    std::vector<int> records;
};

class FindDeliveryRowsTest : public testing::StoreTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindDeliveryRowsTest, MatchesTextInThreeFieldsAndCardNumbersWhole) {
    const std::vector<DeliveryRecord> records{
        {"王者荣耀点券", "111222", "买家甲", 1, "CN-001", "SECRET-x", "备注abc", "2026年12月1日"},
        {"点卡 50%", "333444", "tb_乙", 1, "CN-002", "S-y", "", "2026年12月2日"},
        {"点卡_50", "555666", "丙丙", 1, "X_9", "S-z", "", "2026年12月3日"},
    };
    std::vector<long long> seqs;
    for (const auto& r : records) {
        ASSERT_TRUE(recordDelivery(store, r));
        seqs.push_back(readDeliverySeqSpan(store)->last);
    }
    std::vector<long long> expected;
    for (int n : GetParam().records) expected.push_back(seqs[static_cast<std::size_t>(n)]);
    EXPECT_EQ(findDeliveryRowSeqs(store, GetParam().text).value(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindDeliveryRowsTest,
                         ::testing::Values(FindCase{"222", {0}}, FindCase{"乙", {1}}, FindCase{"CN-00", {}},
                                           FindCase{"CN-002", {1}}, FindCase{"荣耀", {0}}, FindCase{"点卡", {1, 2}},
                                           FindCase{"%", {1}}, FindCase{"_", {1, 2}}, FindCase{"SECRET", {}},
                                           FindCase{"备注", {}}, FindCase{"2026年", {}}, FindCase{"", {0, 1, 2}}));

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
