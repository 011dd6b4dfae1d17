// stock import: a file read as the stock page reads its box, one transaction,
// and nothing written when anything is wrong.

#include <pty.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "cli_fixture.h"
#include "store/tables.h"

namespace vartelo {
namespace {

using testing::CliTest;
using Card = std::pair<std::string, std::string>;  // secret, number

class ImportTest : public CliTest {
protected:
    void SetUp() override { ASSERT_TRUE(addMonitoredItem(store, "点卡")); }

    std::vector<Card> cardsOf(const std::string& item) {
        std::vector<Card> cards;
        const auto stock = listStockCards(store, item);
        EXPECT_TRUE(stock);
        for (const auto& c : stock.value_or(std::vector<StockCard>{})) cards.emplace_back(c.cardSecret, c.cardNumber);
        return cards;
    }
    std::string cardFile(const std::string& bytes) {
        const auto path = root / "cards.txt";
        testing::writeBytes(path, bytes);
        return testing::u8(path);
    }
};

struct ImportCase {
    const char* what;
    std::string file;
    std::vector<Card> cards;
};

// The same rules the page applies to what is pasted into its box.
const ImportCase kImportCases[] = {
    {"CR LF lines", "s1 n1\r\ns2 n2\r\n", {{"s1", "n1"}, {"s2", "n2"}}},
    {"LF-only lines", "s1 n1\ns2 n2\n", {{"s1", "n1"}, {"s2", "n2"}}},
    {"lone CR lines", "s1 n1\rs2 n2\r", {{"s1", "n1"}, {"s2", "n2"}}},
    {"mixed line ends, last line unended", "a 1\r\nb 2\nc 3\rd", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "0"}}},
    {"trailing space after a lone secret", "s1 \r\ns2 \n", {{"s1", "0"}, {"s2", "0"}}},
    {"trailing space after the number", "s1 n1 \ns2 n2 \r\n", {{"s1", "n1"}, {"s2", "n2"}}},
    {"two spaces: empty number", "s1  n1\n", {{"s1", ""}}},
    {"leading space: empty secret", " n1\n", {{"", "n1"}}},
    {"third word dropped", "s1 n1 extra\n", {{"s1", "n1"}}},
    {"empty lines add no card", "\n\r\n\na 1\n\n", {{"a", "1"}}},
    {"byte order mark dropped", "\xEF\xBB\xBFs1 n1\r\n", {{"s1", "n1"}}},
    {"full-width space is no separator", "卡密　卡号\n", {{"卡密　卡号", "0"}}},
    {"tab is part of the word", "s1\tn1\n", {{"s1\tn1", "0"}}},
    {"U+2028 and U+2029 end lines",
     "a 1\xE2\x80\xA8"
     "b 2\xE2\x80\xA9"
     "c 3",
     {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
    // A card number names a card (the same one twice is refused, below); a
    // line of one word gets "0", which names none.
    {"same secret-only line twice: two cards", "s\ns\n", {{"s", "0"}, {"s", "0"}}},
};

TEST_F(ImportTest, FileLinesBecomeCardsAsOnThePage) {
    for (const auto& c : kImportCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(markStockCardsOfItem(store, "点卡") && purgeStockCards(store));
        const auto result = cli({"stock", "import", cardFile(c.file), "--item", "点卡"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(cardsOf("点卡"), c.cards);
    }
}

TEST_F(ImportTest, AppendsBehindTheStockInFileOrderAndSaysHowMany) {
    ASSERT_TRUE(addStockCard(store, {"点卡", "n0", "s0"}));
    auto result = cli({"stock", "import", cardFile("s1 n1\r\ns2 n2\r\n"), "--item", "点卡"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Imported 2 cards for '点卡'.\n");
    EXPECT_EQ(result.err, "");  // no progress bar off a terminal
    EXPECT_EQ(cardsOf("点卡"), (std::vector<Card>{{"s0", "n0"}, {"s1", "n1"}, {"s2", "n2"}}));

    result = cli({"stock", "import", cardFile("\r\n\n"), "--item", "点卡"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, testing::u8(root / "cards.txt") + " holds no cards; nothing was imported.\n");
    EXPECT_EQ(cardsOf("点卡").size(), 3u);
}

struct RefusedImport {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file at all
    const char* item;
    const char* message;
};

const RefusedImport kRefusedImports[] = {
    {"unknown item", "s1 n1\r\n", "卡点", "'卡点' is not a monitored item"},
    {"item differing by a trailing space", "s1 n1\r\n", "点卡 ", "'点卡 ' is not a monitored item"},
    {"missing file", std::nullopt, "点卡", "cards.txt: no such file"},
    {"GBK text", "ok 1\n\xBF\xA8\xC3\xDC 1\r\n", "点卡", "is not UTF-8 text (line 2)"},
    {"UTF-16 text", std::string("\xFF\xFEs\0001\0", 6), "点卡", "is not UTF-8 text (line 1)"},
    {"UTF-16 text without its mark", std::string("s\0 \0001\0", 6), "点卡", "is not UTF-8 text (line 1)"},
    {"a card already in stock", "s9 n9\ns0b n0\n", "点卡", "line 2 (card number n0): already in stock (record 1)"},
    {"the same line twice", "s1 n1\n\ns2 n2\ns1 n1\n", "点卡", "line 4 (card number n1): same as line 1"},
    {"sealed text read back from a backup", "ok 1\nv2:" + std::string(56, 'A') + " v2:" + std::string(60, 'B') + "\n",
     "点卡", "sealed text, not card codes:\n  line 2\n"},
};

TEST_F(ImportTest, RefusedImportWritesNothing) {
    ASSERT_TRUE(addStockCard(store, {"点卡", "n0", "s0"}));
    const auto stockFile = table("库存卡密.edb");
    const auto before = testing::tableContent(stockFile);
    for (const auto& c : kRefusedImports) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(root / "cards.txt");
        if (c.file) cardFile(*c.file);
        const auto result = cli({"stock", "import", testing::u8(root / "cards.txt"), "--item", c.item});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(testing::tableContent(stockFile), before);
    }
}

// Held by another process (the program, a delivery), the table is waited for:
// the import goes through once the holder lets go.
TEST_F(ImportTest, WaitsForAnotherProcessWriteLock) {
    ASSERT_TRUE(addStockCard(store, {"点卡", "n0", "s0"}));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(testing::u8(table("库存卡密.edb")).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    testing::CliProcess importing(
        root / "io", {"--data-dir", testing::u8(dataDir), "stock", "import", cardFile("s1 n1"), "--item", "点卡"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(importing.running()) << "gave up on the lock instead of waiting";
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);

    const auto result = importing.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cardsOf("点卡"), (std::vector<Card>{{"s0", "n0"}, {"s1", "n1"}}));
}

TEST_F(ImportTest, ProgressBarOnATerminal) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    testing::CliProcess importing(
        root / "io",
        {"--data-dir", testing::u8(dataDir), "stock", "import", cardFile("a 1\nb 2\nc 3\n"), "--item", "点卡"}, slave);
    const auto result = importing.wait();
    close(slave);
    std::string shown;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<std::size_t>(n));
    close(master);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Imported 3 cards for '点卡'.\n");
    EXPECT_NE(shown.find("\rImporting ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("] 100% (3/3)"), std::string::npos) << shown;
    EXPECT_EQ(cardsOf("点卡").size(), 3u);
}

}  // namespace
}  // namespace vartelo
