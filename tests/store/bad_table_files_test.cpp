// A table file that is not one of our tables fails every use the way an
// unopenable table does, and is left exactly as it was.

#include <gtest/gtest.h>

#include <map>

#include "store/tables.h"
#include "temp_data_dir.h"

namespace vartelo {
namespace {

using testing::fileBytes;

// One kind of damaged table file. The label becomes the test instance's name, and make writes the
// file once for each table spec.
struct BadFile {
    const char* label;
    // Leaves the bad file at `path` for the table `spec`.
    void (*make)(const std::filesystem::path& path, const TableSpec& spec);
};

// A plain text file, so the store meets content that is not a database at all rather than a short
// or empty file.
void textFile(const std::filesystem::path& path, const TableSpec&) {
    testing::writeBytes(path, "宝贝名称,宝贝卡密\nnot a database at all, just text that is long enough to matter\n");
}

// A single byte, far too short to hold any database header.
void tinyFile(const std::filesystem::path& path, const TableSpec&) {
    testing::writeBytes(path, "x");
}

// What a bad copy or restore leaves: the name with no bytes behind it.
void emptyFile(const std::filesystem::path& path, const TableSpec&) {
    testing::writeBytes(path, "");
}

// A database file that holds no table at all.
void noTables(const std::filesystem::path& path, const TableSpec&) {
    // Creating and then dropping a table leaves a real database file on disk with an empty schema,
    // which is a different case from the zero-byte file of emptyFile.
    testing::execSql(path, "CREATE TABLE t(x); DROP TABLE t;");
}

// Builds a `records` table with seq, deleted and every field of the spec except the last, plus one
// row. The file has the right table name but lacks one column. The loop condition `i + 1 < size`
// is what leaves out the last field.
void missingField(const std::filesystem::path& path, const TableSpec& spec) {
    std::string sql = "CREATE TABLE records(seq INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0";
    for (std::size_t i = 0; i + 1 < spec.fields.size(); ++i) sql += ", \"" + spec.fields[i] + "\" TEXT";
    sql += "); INSERT INTO records(seq) VALUES(1);";
    testing::execSql(path, sql);
}

// A valid database whose only table is not `records`. The stored row makes any rewrite of the file
// show up in the byte comparison.
void otherTable(const std::filesystem::path& path, const TableSpec&) {
    testing::execSql(path, "CREATE TABLE something(x TEXT); INSERT INTO something VALUES('keep');");
}

// A `records` table with deleted and every field but no seq column, and no rows.
void noSeq(const std::filesystem::path& path, const TableSpec& spec) {
    std::string sql = "CREATE TABLE records(deleted INTEGER";
    for (const auto& f : spec.fields) sql += ", \"" + f + "\" TEXT";
    sql += ");";
    testing::execSql(path, sql);
}

// The same file as missingField, but with the journal switched to WAL first, so refusal must not
// depend on the journal mode.
void walWithoutAField(const std::filesystem::path& path, const TableSpec& spec) {
    testing::execSql(path, "PRAGMA journal_mode=WAL");
    missingField(path, spec);
}

// Each entry runs every TEST_P below once, named by its label.
const BadFile kBadFiles[] = {
    {"text", textFile},   {"tiny", tinyFile},          {"missing_field", missingField},
    {"no_seq", noSeq},    {"other_table", otherTable}, {"wal_missing_field", walWithoutAField},
    {"empty", emptyFile}, {"no_tables", noTables},
};

// StoreTest provides `store` and its data directory. The parameter chooses which bad file replaces
// every table before each test.
class BadTableFileTest : public testing::StoreTest, public ::testing::WithParamInterface<BadFile> {
protected:
    // Puts the bad file in place of every table and remembers its bytes.
    void SetUp() override {
        for (const auto* spec : tables::all()) {
            GetParam().make(store.pathOf(*spec), *spec);
            // The bytes are taken after make has written them, so any later write by the store
            // shows up in expectUntouched.
            m_before[spec->fileName] = fileBytes(store.pathOf(*spec));
        }
    }
    // Every table file must still hold its SetUp bytes, and no "-journal" file may sit beside it.
    // A use that began a write on the file would fail one of these checks.
    void expectUntouched() {
        for (const auto* spec : tables::all()) {
            EXPECT_EQ(fileBytes(store.pathOf(*spec)), m_before[spec->fileName]) << spec->fileName;
            auto journal = store.pathOf(*spec);
            journal += "-journal";
            EXPECT_FALSE(std::filesystem::exists(journal)) << spec->fileName;
        }
    }
    // Bytes of each table file at SetUp, keyed by the spec's fileName.
    std::map<std::string, std::string> m_before;
};

// Every generic call on a handle that failed to open reports failure, zero or an empty field. The
// navigation calls skipRecord and goToRecord are also made, and nothing may touch the files.
TEST_P(BadTableFileTest, GenericOperationsFail) {
    for (const auto* spec : tables::all()) {
        auto use = store.openTable(*spec);
        EXPECT_FALSE(use.ok());
        EXPECT_EQ(use.recordCount(), 0);
        EXPECT_EQ(use.readField(spec->fields[0]), "");
        EXPECT_EQ(use.currentRecordNumber(), 0);
        use.skipRecord();
        use.goToRecord(1);
        EXPECT_FALSE(use.findFirst(Condition::numberEquals(1)));
        EXPECT_FALSE(use.addRecord({"x"}));
        EXPECT_FALSE(use.modifyRecord({std::string("x")}));
        EXPECT_FALSE(use.markDeleted());
        EXPECT_FALSE(use.markDeletedWhere(Condition::numberEquals(1)));
        EXPECT_FALSE(use.purgeDeleted());
    }
    expectUntouched();
}

// Each named use across all the tables fails as it would on a table that cannot be opened, and
// leaves every file as it was.
TEST_P(BadTableFileTest, NamedUsesFailLikeAnUnopenableTable) {
    EXPECT_FALSE(loadMonitoredItems(store));
    EXPECT_FALSE(isItemMonitored(store, ""));
    EXPECT_FALSE(addMonitoredItem(store, "A"));
    EXPECT_FALSE(readMonitoredItem(store, 1));
    EXPECT_FALSE(writeMonitoredItem(store, 1, MonitoredItem{}));
    EXPECT_FALSE(writeMonitoredItemIfNamed(store, 1, "", MonitoredItem{}));
    EXPECT_FALSE(removeMonitoredItems(store, {{1, ""}}));

    StockCard card{"kept", "n", "s", 7, 0};
    // A failed take leaves the out parameter as it was given, so the card still reads "kept".
    EXPECT_FALSE(takeStockCard(store, "", card));
    EXPECT_EQ(card.itemName, "kept");
    EXPECT_FALSE(addStockCard(store, card));
    EXPECT_FALSE(addStockCards(store, {card}));
    EXPECT_FALSE(listStockCards(store, ""));
    EXPECT_FALSE(countStockCards(store, ""));
    EXPECT_FALSE(renameStockCards(store, "", "B"));
    EXPECT_FALSE(markStockCardsOfItem(store, ""));
    EXPECT_FALSE(markStockCard(store, 1));
    EXPECT_FALSE(markStockCardsBySeq(store, {1}));
    EXPECT_FALSE(purgeStockCards(store));

    EXPECT_FALSE(isOrderDeliveredChecked(store, ""));
    EXPECT_FALSE(isOrderDelivered(store, ""));
    EXPECT_FALSE(recordDelivery(store, DeliveryRecord{}));
    EXPECT_FALSE(loadDeliveryRecords(store));
    std::vector<StockCard> cards;
    // The combined take-and-record reports TableError and hands back no cards.
    EXPECT_EQ(takeAndRecord(store, {"A", "1", "b", 1, "id"}, "t", cards), TakeResult::TableError);
    EXPECT_TRUE(cards.empty());
    EXPECT_FALSE(setDeliveryState(store, "1", DeliveryState::Sent));
    EXPECT_FALSE(deliveryStateOf(store, "1"));
    EXPECT_FALSE(loadUnfinishedDeliveries(store));
    EXPECT_FALSE(loadRatedOrders(store));
    EXPECT_FALSE(claimOrderRating(store, "1", "t"));

    // loadClientPath returns a plain string, so its failure reads as empty.
    EXPECT_EQ(loadClientPath(store), "");
    EXPECT_FALSE(storeClientPath(store, "/opt/aliim"));
    expectUntouched();
}

// lastFailure starts empty. After the first failing use it must begin with the full path of the
// delivered-cards table, and be longer than that path plus one character, so some reason follows
// the name.
TEST_P(BadTableFileTest, TheFailureNamesTheFile) {
    EXPECT_EQ(store.lastFailure(), "");
    EXPECT_FALSE(isOrderDeliveredChecked(store, "1"));
    const std::string failure = store.lastFailure();
    // A find result of 0 means the path is a prefix of the failure text.
    EXPECT_EQ(failure.find(store.pathOf(tables::deliveredCards()).string()), 0u) << failure;
    EXPECT_GT(failure.size(), store.pathOf(tables::deliveredCards()).string().size() + 1) << failure;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadTableFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.label); });

using OneBadTableTest = testing::StoreTest;

// In a fresh directory the missing delivered-cards table is created on first use with a non-empty
// file, and no failure is recorded. This is unlike an existing empty file, which is refused.
TEST_F(OneBadTableTest, OnlyAMissingTableIsCreated) {
    EXPECT_TRUE(isOrderDeliveredChecked(store, "1").has_value());
    EXPECT_GT(fileBytes(store.pathOf(tables::deliveredCards())).size(), 0u);
    EXPECT_EQ(store.lastFailure(), "");
}

// After one real delivery, the delivered-cards file is truncated to zero bytes. The store must
// refuse it rather than recreate it, since a fresh table would show order "1" as undelivered and
// let it be delivered again.
TEST_F(OneBadTableTest, AnEmptiedHistoryIsNotTakenForANewOne) {
    ASSERT_TRUE(addStockCard(store, {"A", "n1", "s1"}));
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, {"A", "1", "b", 1, "id"}, "t", cards), TakeResult::Done);
    ASSERT_TRUE(addStockCard(store, {"A", "n2", "s2"}));
    testing::writeBytes(store.pathOf(tables::deliveredCards()), "");

    EXPECT_FALSE(isOrderDeliveredChecked(store, "1"));
    cards.clear();
    // The take fails as a whole, so the second card, n2, stays in stock and the count stays at 1.
    EXPECT_EQ(takeAndRecord(store, {"A", "1", "b", 1, "id"}, "t", cards), TakeResult::TableError);
    EXPECT_EQ(countStockCards(store, "A"), 1);
    // Nothing written into it, its log's pages neither.
    EXPECT_EQ(std::filesystem::file_size(store.pathOf(tables::deliveredCards())), 0u);
    // Here the failure is found by the table's file name rather than by its full path.
    EXPECT_NE(store.lastFailure().find("已发卡密.edb"), std::string::npos);
}

// A bad delivered-cards table blocks only what needs it. Cards can still be added, the combined
// take leaves the card in stock, and the garbage file keeps its bytes.
TEST_F(OneBadTableTest, LeavesTheOthersWorking) {
    testing::writeBytes(store.pathOf(tables::deliveredCards()), "garbage");
    ASSERT_TRUE(addStockCard(store, {"A", "n1", "s1"}));
    std::vector<StockCard> cards;
    EXPECT_EQ(takeAndRecord(store, {"A", "1", "b", 1, "id"}, "t", cards), TakeResult::TableError);
    EXPECT_EQ(countStockCards(store, "A"), 1);
    EXPECT_EQ(fileBytes(store.pathOf(tables::deliveredCards())), "garbage");
}

}  // namespace
}  // namespace vartelo
