// A table file that is not one of the program's tables: every command that
// needs it fails with a message naming it, and the file stays exactly as it was.

#include "cli_fixture.h"
#include "store/tables.h"

namespace vartelo {
namespace {

using testing::CliTest;

struct BadTableCase {
    const char* table;
    std::vector<std::string> args;  // "@cards" and "@csv" stand for files in the test's directory
};

const BadTableCase kCases[] = {
    {"监控宝贝.edb", {"items", "list"}},
    {"监控宝贝.edb", {"items", "add", "新宝贝"}},
    {"监控宝贝.edb", {"items", "remove", "点卡"}},
    {"监控宝贝.edb", {"stock", "import", "@cards", "--item", "点卡"}},
    {"监控宝贝.edb", {"stock", "list", "--item", "点卡"}},
    {"库存卡密.edb", {"stock", "import", "@cards", "--item", "点卡"}},
    {"库存卡密.edb", {"stock", "list"}},
    {"库存卡密.edb", {"stock", "list", "--item", "点卡"}},
    {"库存卡密.edb", {"items", "list"}},
    {"库存卡密.edb", {"items", "remove", "点卡"}},
    {"已发卡密.edb", {"records", "list"}},
    {"已发卡密.edb", {"records", "export", "--csv", "@csv"}},
};

struct Garbage {
    const char* what;
    std::string bytes;
};

const Garbage kGarbage[] = {
    {"text", "宝贝名称,宝贝卡密\nnot a table at all, only some text long enough to look like one\n"},
    {"one byte", "x"},
};

class BadTableTest : public CliTest {};

TEST_F(BadTableTest, CommandFailsAndLeavesTheFileAsItWas) {
    testing::writeBytes(root / "cards.txt", "s1 n1\r\n");
    const auto csv = root / "out.csv";
    for (const auto& garbage : kGarbage) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(garbage.what) + ": " + c.table + " " + c.args[0] + " " + c.args[1]);
            std::filesystem::remove_all(dataDir);
            ASSERT_TRUE(addMonitoredItem(store, "点卡"));
            ASSERT_TRUE(addStockCard(store, {"点卡", "n0", "s0"}));
            const auto bad = table(c.table);
            testing::writeBytes(bad, garbage.bytes);

            std::vector<std::string> args;
            for (const auto& a : c.args)
                args.push_back(a == "@cards" ? testing::u8(root / "cards.txt") : a == "@csv" ? testing::u8(csv) : a);
            const auto result = cli(args);

            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("cannot use " + testing::u8(bad)), std::string::npos) << result.err;
            EXPECT_EQ(testing::fileBytes(bad), garbage.bytes);
            auto journal = bad;
            journal += "-journal";
            EXPECT_FALSE(std::filesystem::exists(journal));
            EXPECT_FALSE(std::filesystem::exists(csv));
        }
    }
}

}  // namespace
}  // namespace vartelo
