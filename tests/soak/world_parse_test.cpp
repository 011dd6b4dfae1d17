// What the stand-ins and vartelo-cli print, read back; and the clear-text scan
// of a data folder.

#include "soak/world_parse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "soak/clear_text_scan.h"

namespace vartelo::soak {
namespace {

TEST(SoakWorldParse, MarketSimOrdersShipmentsAndRatings) {
    // Quantity is read from a string or a number alike, and a state of "shipped" sets shipped.
    const auto orders = parseSimOrders(
        R"([{"orderNumber":"8001","orderId":"800101","itemTitle":"点券","price":"9.90","quantity":"2",)"
        R"("buyerNick":"tb moon","state":"shipped","shipmentCount":1},)"
        R"({"orderNumber":"8002","orderId":"800201","itemTitle":"月卡","quantity":1,"buyerNick":"阿飞","state":"pending","shipmentCount":0}])");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].quantity, 2);
    EXPECT_TRUE(orders[0].shipped);
    EXPECT_EQ(orders[0].buyerNick, "tb moon");
    EXPECT_EQ(orders[1].quantity, 1);
    EXPECT_FALSE(orders[1].shipped);

    // Only the POST to the consign path counts as a shipment; its trade and order ids come from
    // the query, and "at" becomes atMs.
    const auto shipments = parseShipmentRequests(
        R"([{"method":"GET","path":"/user/order_list_new.htm","query":"","at":5},)"
        R"({"method":"POST","path":"/user/consign_dummy.htm","query":"trade_id=8001&order_id=800101","at":7}])");
    ASSERT_EQ(shipments.size(), 1u);
    EXPECT_EQ(shipments[0].orderNumber, "8001");
    EXPECT_EQ(shipments[0].orderId, "800101");
    EXPECT_EQ(shipments[0].atMs, 7);

    EXPECT_EQ(parseRatedTrades(R"([{"tradeID":"8001","query":"","body":"","cookie":""}])"),
              std::vector<std::string>{"8001"});
    // Input that is not JSON gives an empty list.
    EXPECT_TRUE(parseSimOrders("not json").empty());
}

TEST(SoakWorldParse, TranscriptLinesKeepTheirTextAndTime) {
    // One JSON object per line; escaped CR and LF in the text are decoded, and a line without "at"
    // is still read.
    const auto messages = parseTranscript(
        "{\"seller\":\"店\",\"buyer\":\"阿飞\",\"text\":\"a\\r\\nb\",\"window\":\"single\",\"at\":12}\n"
        "{\"seller\":\"店\",\"buyer\":\"x\",\"text\":\"t\",\"window\":\"decoy\"}\n");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "a\r\nb");
    EXPECT_EQ(messages[0].atMs, 12);
    EXPECT_EQ(messages[1].window, "decoy");
}

TEST(SoakWorldParse, CliListsWithEscapedFields) {
    const auto records = parseRecordsList(
        "点券\t8001\ttb\\tmoon\\\\x\t2\tKN1\tKS1\t\t2026年12月14日\t已发货\n"
        "short\tline\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].buyerNick, "tb\tmoon\\x");
    EXPECT_EQ(records[0].quantity, 2);
    EXPECT_EQ(records[0].cardSecret, "KS1");
    EXPECT_EQ(records[0].state, "已发货");
    EXPECT_EQ(unescapeListField("a\\x01\\nb\\r"), std::string("a\x01\nb\r"));

    // The leading column is dropped, and the rest fill item, number and secret.
    const auto stock = parseStockList("1\t点券\tKN2\tKS2\n2\t月卡\tKN3\tKS3\n");
    ASSERT_EQ(stock.size(), 2u);
    EXPECT_EQ(stock[1], (Card{"月卡", "KN3", "KS3"}));
}

TEST(SoakClearText, FindsEveryCodeInEveryFileBeneathAndNothingElse) {
    const auto root = std::filesystem::temp_directory_path() / "soak-clear-text";
    // Leftovers from an earlier run are removed first.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "log");
    std::ofstream(root / "log" / "vartelo.log") << "2026 [发货] 发货 KNABCDEF12 done\n";
    // The code follows a NUL byte in a binary file and must still be found.
    std::ofstream(root / "已发卡密.edb", std::ios::binary) << std::string("v1:abc\0KSZZZZZZ99", 18);
    std::ofstream(root / "other") << "KNABCDEF1 is a shorter one; KS short";
    // Only whole codes count: the code one character short is not a find, the unused code is found
    // nowhere, and the two-letter code, though present in two files, is reported nowhere; paths
    // are given relative to the root.
    const auto finds = findCodesInClear(root, {"KNABCDEF12", "KSZZZZZZ99", "KNQQQQQQ11", "KS"});
    std::set<std::pair<std::string, std::string>> got;
    for (const auto& f : finds) got.insert({f.file, f.code});
    EXPECT_EQ(got, (std::set<std::pair<std::string, std::string>>{{"log/vartelo.log", "KNABCDEF12"},
                                                                  {"已发卡密.edb", "KSZZZZZZ99"}}));
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vartelo::soak
