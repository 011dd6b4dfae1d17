// Options of a listing (规格) and the item's 发货模板 from the command line.

#include "cli_fixture.h"
#include "store/item_settings.h"
#include "store/tables.h"

namespace vartelo {
namespace {

using testing::CliTest;

// An option is added as its own monitored row after the plain item. Adding the same item and
// option a second time fails with status 1. Stock imported under an option stays apart from the
// item's plain stock.
TEST_F(CliTest, OptionItemsHaveTheirOwnStock) {
    EXPECT_EQ(cli({"items", "add", "点券"}).status, 0);
    auto result = cli({"items", "add", "点券", "--option", "680点"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Added item '点券' option '680点'.\n");
    result = cli({"items", "add", "点券", "--option", "680点"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("is already a monitored item"), std::string::npos);

    // Each import line holds the secret first and the number second, separated by a space; the
    // stock list below prints them the other way round (n1 before s1).
    testing::writeBytes(root / "680.txt", "s1 n1\ns2 n2\n");
    testing::writeBytes(root / "plain.txt", "s3 n3\n");
    result = cli({"stock", "import", testing::u8(root / "680.txt"), "--item", "点券", "--option", "680点"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cli({"stock", "import", testing::u8(root / "plain.txt"), "--item", "点券"}).status, 0);
    // An import naming an option that was never added is refused and adds no cards.
    result = cli({"stock", "import", testing::u8(root / "plain.txt"), "--item", "点券", "--option", "60点"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("has no monitored option '60点'"), std::string::npos);

    EXPECT_EQ(cli({"items", "list"}).out, "点券\t1\n点券\t2\t680点\n");
    result = cli({"stock", "list", "--item", "点券", "--option", "680点"});
    EXPECT_EQ(result.out, "1\t点券\tn1\ts1\n2\t点券\tn2\ts2\n");
    // An empty option name counts the item's plain stock. It holds only the one card from
    // plain.txt, because the refused import added nothing.
    EXPECT_EQ(countStockCardsOfOption(store, "点券", "").value(), 1);
}

// A 发货模板 is refused when it lacks {卡密} or names a placeholder outside the known ones. A refused
// template leaves the option's settings empty.
TEST_F(CliTest, TemplateIsCheckedBeforeItIsKept) {
    ASSERT_EQ(cli({"items", "add", "月卡", "--option", "季卡"}).status, 0);
    auto result = cli({"items", "set", "月卡", "发货模板", "谢谢{宝贝名称}", "--option", "季卡"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("发货模板必须包含 {卡密}"), std::string::npos);
    result = cli({"items", "set", "月卡", "发货模板", "{卡号}{卡密}", "--option", "季卡"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("未知的占位符：{卡号}"), std::string::npos);
    EXPECT_TRUE(readItemSettings(store, "月卡", "季卡").value().empty());

    // The backslash-n typed on the command line is stored as a real newline.
    result = cli({"items", "set", "月卡", "发货模板", "{宝贝名称}\\n{卡密}", "--option", "季卡"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readItemSettings(store, "月卡", "季卡").value().at(itemkeys::deliveryTemplate), "{宝贝名称}\n{卡密}");
    // Only known setting names are accepted, even for an option that exists.
    result = cli({"items", "set", "月卡", "颜色", "x", "--option", "季卡"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("unknown item setting"), std::string::npos);
}

}  // namespace
}  // namespace vartelo
