// The held orders and the blacklist on real store files: what a decision
// leaves behind, and what a later hold may and may not change.
#include "held/held_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "held/hold_rules.h"
#include "store/record_table_store.h"

namespace vartelo {
namespace {

class HeldStore : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("held-store-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = std::make_unique<RecordTableStore>(dir);
    }
    void TearDown() override {
        store.reset();
        std::filesystem::remove_all(dir);
    }
    HeldOrder unit(const std::string& number, const std::string& id, std::vector<std::string> reasons) {
        return HeldOrder{number, id, "点卡", "买家", 1, 1000, std::move(reasons)};
    }
    std::filesystem::path dir;
    std::unique_ptr<RecordTableStore> store;
};

TEST_F(HeldStore, AHoldKeepsItsTimeTakesNewReasonsAndNeverUndoesADecision) {
    ASSERT_TRUE(holdOrder(*store, unit("1", "a", {holdReason::overLimit}), "2026-01-01 10:00:00"));
    ASSERT_TRUE(holdOrder(*store, unit("1", "a", {holdReason::blacklisted}), "2026-01-01 10:05:00"));
    auto held = loadWaitingOrders(*store).value();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].heldTime, "2026-01-01 10:00:00");
    EXPECT_EQ(held[0].reasons, std::vector<std::string>{holdReason::blacklisted});

    ASSERT_EQ(decideHeld(*store, "1", std::nullopt, HeldState::Refused, "2026-01-01 11:00:00").decided, 1);
    // A later pass that still sees a rule does not bring a refused order back.
    ASSERT_TRUE(holdOrder(*store, unit("1", "a", {holdReason::overLimit}), "2026-01-01 12:00:00"));
    EXPECT_TRUE(loadWaitingOrders(*store).value().empty());
    const auto all = loadHeldOrders(*store).value();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].state, HeldState::Refused);
    EXPECT_EQ(all[0].decidedTime, "2026-01-01 11:00:00");

    // A hold cleared (the rule passed) and met again waits again, from then.
    ASSERT_TRUE(holdOrder(*store, unit("2", "b", {holdReason::refundRequested}), "2026-01-01 10:00:00"));
    ASSERT_TRUE(clearHold(*store, "2", "b"));
    EXPECT_TRUE(loadWaitingOrders(*store).value().empty());
    ASSERT_TRUE(holdOrder(*store, unit("2", "b", {holdReason::refundRequested}), "2026-01-02 09:00:00"));
    held = loadWaitingOrders(*store).value();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].heldTime, "2026-01-02 09:00:00");
}

TEST_F(HeldStore, OnlyWaitingSubOrdersOnTheListCanBeDecided) {
    ASSERT_TRUE(holdOrder(*store, unit("T", "1", {holdReason::overLimit}), "2026-01-01 10:00:00"));
    ASSERT_TRUE(holdOrder(*store, unit("T", "2", {holdReason::overLimit}), "2026-01-01 10:00:00"));
    ASSERT_TRUE(holdOrder(*store, unit("G", "g", {holdReason::overLimit}), "2026-01-01 10:00:00"));
    ASSERT_TRUE(noteListedUnits(*store, {{"T", "1"}, {"T", "2"}}));
    EXPECT_EQ(loadWaitingOrders(*store).value().size(), 2u);
    EXPECT_EQ(decideHeld(*store, "G", std::nullopt, HeldState::Released, "t").outcome, Decision::Outcome::NotHeld);
    EXPECT_EQ(decideHeld(*store, "T", std::string("3"), HeldState::Released, "t").outcome, Decision::Outcome::NotHeld);
    // Without an id: every waiting sub-order of the order number.
    EXPECT_EQ(decideHeld(*store, "T", std::nullopt, HeldState::Released, "t").decided, 2);
    EXPECT_EQ(decideHeld(*store, "T", std::nullopt, HeldState::Refused, "t").outcome, Decision::Outcome::NotHeld);
    // Back on the list (a page glitch that hid it): it waits again.
    ASSERT_TRUE(noteListedUnits(*store, {{"G", "g"}}));
    EXPECT_EQ(loadWaitingOrders(*store).value().size(), 1u);
}

TEST_F(HeldStore, TheBlacklistKeepsNicksByteForByte) {
    bool changed = false;
    ASSERT_TRUE(addToBlacklist(*store, "Bad", &changed));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(addToBlacklist(*store, "Bad", &changed));
    EXPECT_FALSE(changed);
    ASSERT_TRUE(addToBlacklist(*store, "Bad ", &changed));
    EXPECT_TRUE(changed);
    ASSERT_TRUE(addToBlacklist(*store, "'; DROP TABLE buyer_blacklist; --", &changed));
    EXPECT_EQ(loadBlacklist(*store).value(),
              (std::vector<std::string>{"'; DROP TABLE buyer_blacklist; --", "Bad", "Bad "}));
    ASSERT_TRUE(removeFromBlacklist(*store, "bad", &changed));
    EXPECT_FALSE(changed);
    ASSERT_TRUE(removeFromBlacklist(*store, "Bad", &changed));
    EXPECT_TRUE(changed);
    // Kept in the data folder: a new store on the same files reads it.
    store = std::make_unique<RecordTableStore>(dir);
    EXPECT_EQ(loadBlacklist(*store).value(), (std::vector<std::string>{"'; DROP TABLE buyer_blacklist; --", "Bad "}));
}

TEST(HoldRules, PricesInYuanReadUpToTwoDecimals) {
    const std::vector<std::pair<std::string, std::optional<long long>>> cases{
        {"12", 1200},         {"12.5", 1250},        {"0.99", 99},          {"0", 0},
        {"100.05", 10005},    {"", std::nullopt},    {"-1", std::nullopt},  {"1.234", std::nullopt},
        {"1.", std::nullopt}, {".5", std::nullopt},  {"1,5", std::nullopt}, {" 1", std::nullopt},
        {"１", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& [text, cents] : cases) EXPECT_EQ(parseYuanCents(text), cents) << text;
    EXPECT_EQ(yuanText(1250), "12.50");
    EXPECT_EQ(yuanText(5), "0.05");
    EXPECT_EQ(yuanText(1200), "12");
}

}  // namespace
}  // namespace vartelo
