// Sealing a data directory written before card codes were sealed, killed at
// many instants: each table is left all plain or all sealed with every code
// intact, and the next start finishes the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "store/card_seal.h"
#include "store/sealed_cards.h"
#include "store/tables.h"
#include "tests/seal/older_seal.h"
#include "tests/store/temp_data_dir.h"

extern char** environ;

namespace vartelo {
namespace {

constexpr int kStock = 20000;
constexpr int kRecords = 8000;
const std::string kKeyHex(64, 'a');

std::shared_ptr<const CardKey> testKey() {
    return std::make_shared<const CardKey>(*CardKey::fromBytes(std::string(CardKey::kSize, '\xaa')));
}

pid_t spawnRunner(const std::filesystem::path& dataDir) {
    const std::string runner = MIGRATION_RUNNER_PATH, dir = dataDir.string();
    std::vector<char*> argv{const_cast<char*>(runner.c_str()), const_cast<char*>(dir.c_str()),
                            const_cast<char*>(kKeyHex.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// A data directory as an older version left it: plain codes in both tables.
void seedPlain(const std::filesystem::path& dataDir) {
    RecordTableStore store(dataDir);
    std::vector<StockCard> cards;
    for (int i = 0; i < kStock; ++i) cards.push_back({"item", "N" + std::to_string(i), "S" + std::to_string(i)});
    ASSERT_TRUE(addStockCards(store, cards));
    ASSERT_TRUE(loadDeliveryRecords(store));
    testing::execSql(store.pathOf(tables::deliveredCards()),
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(kRecords - 1) +
                         ") INSERT INTO records(\"宝贝名称\", \"订单编号\", \"买家旺旺\", \"购买数量\", \"已发卡号\", "
                         "\"已发卡密\", \"已发备注\", \"发货时间\") SELECT 'item', 'T' || i, 'b', '1', 'DN' || i, "
                         "'DS' || i, '', 't' FROM n");
}

// The table is whole: plain with every original code, or sealed with every
// code opening to the original.
void expectWhole(const std::filesystem::path& dataDir, const TableSpec& table, int count, const std::string& prefix,
                 const std::string& when) {
    SCOPED_TRACE(when + " " + table.fileName);
    RecordTableStore store(dataDir);
    const CardSealInfo info = cardSealInfo(store, table);
    ASSERT_NE(info.state, CardSealState::Unreadable);
    if (info.state == CardSealState::Sealed) store.setCardKey(testKey());
    std::vector<std::pair<std::string, std::string>> codes;
    if (&table == &tables::stockCards()) {
        const auto cards = listAllStockCards(store);
        ASSERT_TRUE(cards);
        for (const auto& c : *cards) codes.emplace_back(c.cardNumber, c.cardSecret);
    } else {
        const auto records = loadDeliveryRecords(store);
        ASSERT_TRUE(records);
        for (const auto& r : *records) codes.emplace_back(r.cardNumber, r.cardSecret);
    }
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i += 997) {
        EXPECT_EQ(codes[static_cast<std::size_t>(i)].first, prefix + "N" + std::to_string(i));
        EXPECT_EQ(codes[static_cast<std::size_t>(i)].second, prefix + "S" + std::to_string(i));
    }
    EXPECT_EQ(codes.back().second, prefix + "S" + std::to_string(count - 1));
    // Every value of the marker's own version: an upgrade is whole too.
    const std::string prefix = info.version == kColumnBoundSealVersion ? "v1:" : "v2:";
    const std::string sealedRows =
        testing::queryRows(store.pathOf(table),
                           "SELECT count(*) FROM records WHERE substr(\"" +
                               std::string(&table == &tables::stockCards() ? "宝贝卡密" : "已发卡密") +
                               "\", 1, 3) = '" + prefix + "'")
            .at(0);
    EXPECT_EQ(sealedRows, info.state == CardSealState::Sealed ? std::to_string(count) : "0");
}

// Sealed by the first version: values bound to their column only.
void sealColumnBound(const std::filesystem::path& dataDir) {
    RecordTableStore store(dataDir);
    testing::sealColumnBound(store.pathOf(tables::stockCards()), "宝贝卡号", "宝贝卡密", *testKey());
    testing::sealColumnBound(store.pathOf(tables::deliveredCards()), "已发卡号", "已发卡密", *testKey());
}

// Killed at many instants, from a plain folder or one of the first version.
void killAndRestart(bool columnBound) {
    const auto root = testing::makeTempDir();
    const auto pristine = root / "pristine";
    seedPlain(pristine);
    if (columnBound) sealColumnBound(pristine);
    // "Before the work" is a plain table, or one not yet upgraded.
    const auto untouched = [columnBound](const std::filesystem::path& dir, const TableSpec& table) {
        const CardSealInfo info = cardSealInfo(RecordTableStore(dir), table);
        return columnBound ? info.version == kColumnBoundSealVersion : info.state == CardSealState::Plain;
    };

    // How long an undisturbed run takes, to spread the kills over it.
    const auto timed = root / "timed";
    std::filesystem::copy(pristine, timed, std::filesystem::copy_options::recursive);
    const auto began = std::chrono::steady_clock::now();
    const pid_t whole = spawnRunner(timed);
    int status = 0;
    ASSERT_EQ(waitpid(whole, &status, 0), whole);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto full = std::chrono::steady_clock::now() - began;

    int sawPartial = 0, sawPlain = 0;
    constexpr int kKills = 12;
    for (int k = 0; k < kKills; ++k) {
        const auto dir = root / ("run" + std::to_string(k));
        std::filesystem::copy(pristine, dir, std::filesystem::copy_options::recursive);
        const pid_t pid = spawnRunner(dir);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(full * k / kKills);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        const std::string when = "killed after " + std::to_string(k) + "/" + std::to_string(kKills);
        expectWhole(dir, tables::stockCards(), kStock, "", when);
        expectWhole(dir, tables::deliveredCards(), kRecords, "D", when);
        const bool stock = untouched(dir, tables::stockCards());
        const bool records = untouched(dir, tables::deliveredCards());
        if (stock != records) ++sawPartial;
        if (stock) ++sawPlain;

        // The next start seals what is left.
        const pid_t again = spawnRunner(dir);
        ASSERT_EQ(waitpid(again, &status, 0), again);
        EXPECT_EQ(WEXITSTATUS(status), 0) << when;
        expectWhole(dir, tables::stockCards(), kStock, "", when + ", restarted");
        expectWhole(dir, tables::deliveredCards(), kRecords, "D", when + ", restarted");
        EXPECT_EQ(cardSealInfo(RecordTableStore(dir), tables::deliveredCards()).state, CardSealState::Sealed);
        EXPECT_EQ(cardSealInfo(RecordTableStore(dir), tables::stockCards()).version, kSealVersion);
        std::filesystem::remove_all(dir);
    }
    // The kills landed before and inside the work, not only after it.
    EXPECT_GT(sawPlain, 0);
    std::printf("kills: %d of %d left the stock untouched, %d between the two tables\n", sawPlain, kKills, sawPartial);
    std::filesystem::remove_all(root);
}

TEST(MigrationKillTest, AKilledSealingLeavesEachTableWholeAndTheNextStartFinishes) {
    killAndRestart(false);
}

TEST(MigrationKillTest, AKilledUpgradeOfColumnBoundValuesLeavesEachTableWholeAndTheNextStartFinishes) {
    killAndRestart(true);
}

}  // namespace
}  // namespace vartelo
