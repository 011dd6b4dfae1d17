// A sub-order's state is the guard against a second send: when the table
// will not take it down, the pass stops, nothing is sent again, and what
// happened is written as soon as the table is back.
#include <algorithm>
#include <fstream>

#include "delivery_fixture.h"

using namespace vartelo;
using namespace vartelo::testing;

namespace {

class StateWriteTest : public DeliveryFixture {
protected:
    // 已发卡密.edb replaced by a file that is not a table, as a disk or another
    // tool may leave it, and put back.
    void breakRecords() {
        const auto path = store->pathOf(tables::deliveredCards());
        std::filesystem::rename(path, dir / "kept.edb");
        std::ofstream(path) << "garbage, not SQLite";
    }
    void mendRecords() { std::filesystem::rename(dir / "kept.edb", store->pathOf(tables::deliveredCards())); }
    bool endsOnTableProblem() const {
        return !observer.texts.empty() && observer.texts.back().find(status::tableFailed) == 0;
    }
};

// Runs a hook at an instant of the pass: as a send begins (before anything
// of it is written), or when the shipment's answer is in (before its state
// is written).
class BreakingObserver : public RecordingObserver {
public:
    std::function<void()> onSending, onConfirmed;
    void operationChanged(const std::string& text) override {
        if (text == status::sending && onSending) onSending();
        RecordingObserver::operationChanged(text);
    }
    void confirmationFinished(const PendingOrder&, bool confirmed) override {
        if (confirmed && onConfirmed) onConfirmed();
    }
};

}  // namespace

TEST_F(StateWriteTest, SentThatCannotBeWrittenStopsThePassAndIsNeverSentAgain) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("9401", "T", "1", "buyer");
    order("9402", "T", "1", "later");
    bool broken = false;
    client.setOnLaunch([&] {
        if (!broken) breakRecords();
        broken = true;
    });

    runPass();
    ASSERT_EQ(client.messages().size(), 1u);
    EXPECT_TRUE(endsOnTableProblem()) << observer.texts.back();
    // Not confirmed, and the next order waits: the pass stopped.
    EXPECT_EQ(consignRequests("9401"), 0);
    EXPECT_EQ(consignRequests("9402"), 0);

    // Still broken: nothing moves.
    runPass();
    EXPECT_EQ(client.messages().size(), 1u);
    EXPECT_TRUE(endsOnTableProblem());

    // Back: the send is written down and confirmed, never repeated.
    mendRecords();
    runPass();
    runPass();
    const auto messages = client.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].buyer, "buyer");
    EXPECT_EQ(messages[1].buyer, "later");
    EXPECT_EQ(deliveryStateOf(*store, "9401"), DeliveryState::Confirmed);
    EXPECT_EQ(consignRequests("9401"), 1);
    EXPECT_EQ(simState("9401"), "shipped");
    EXPECT_EQ(simState("9402"), "shipped");
}

// A send whose outcome no run wrote down (the program stopped mid-send, or
// quit while the table was failing) may have reached the buyer: it is shown
// and waits for the seller; a resend by hand lets the next pass confirm it.
TEST_F(StateWriteTest, SendWithUnknownOutcomeWaitsForTheSeller) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("9501", "T", "1", "buyer");
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(*store, {"T", "9501", "buyer", 1, "id9501"}, "t", cards), TakeResult::Done);
    ASSERT_TRUE(setDeliveryState(*store, "9501", "id9501", DeliveryState::Sending));

    const std::string shown = std::string(status::maybeSentPrefix) + "9501";
    runPass();
    EXPECT_EQ(observer.texts.back(), shown);
    observer.texts.clear();
    runPass();
    runPass();
    // Told once per run, as other problems that stay until the seller acts.
    EXPECT_EQ(std::count(observer.texts.begin(), observer.texts.end(), shown), 0);
    EXPECT_TRUE(client.messages().empty());
    EXPECT_EQ(consignRequests("9501"), 0);
    EXPECT_EQ(deliveryStateOf(*store, "9501"), DeliveryState::Sending);
    EXPECT_EQ(std::string(deliveryStateCaption(DeliveryState::Sending)), "可能已发送");

    ASSERT_TRUE(noteResentByHand(*store, "9501", "buyer"));
    runPass();
    EXPECT_TRUE(client.messages().empty());
    EXPECT_EQ(simState("9501"), "shipped");
    EXPECT_EQ(deliveryStateOf(*store, "9501"), DeliveryState::Confirmed);
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"2"});
}

// A Sending state that cannot be written sends nothing: the cards stay
// recorded and go out once the table is back.
TEST_F(StateWriteTest, NothingIsSentWhenTheSendingStateCannotBeWritten) {
    monitor("T");
    stock("T", {{"a", "1"}});
    order("9601", "T", "1", "buyer");
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(*store, {"T", "9601", "buyer", 1, "id9601"}, "t", cards), TakeResult::Done);
    BreakingObserver breaking;
    breaking.onSending = [&] {
        breakRecords();
        breaking.onSending = nullptr;
    };
    {
        DeliveryCycle cycle(env, breaking, ledger);
        cycle.run();
    }
    EXPECT_TRUE(client.messages().empty());
    EXPECT_EQ(breaking.texts.back().find(status::tableFailed), 0u) << breaking.texts.back();
    mendRecords();
    runPass();
    ASSERT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(simState("9601"), "shipped");
    EXPECT_EQ(deliveryStateOf(*store, "9601"), DeliveryState::Confirmed);
}

// The shipment went through but Confirmed could not be written: the write is
// tried again at later passes, even with the order gone from the page, and
// neither the codes nor the shipment go out again.
TEST_F(StateWriteTest, ConfirmedThatCannotBeWrittenIsWrittenLaterWithoutResending) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("9701", "T", "1", "buyer");
    BreakingObserver breaking;
    bool broken = false;
    breaking.onConfirmed = [&] {
        if (!broken) breakRecords();
        broken = true;
    };
    {
        DeliveryCycle cycle(env, breaking, ledger);
        EXPECT_TRUE(cycle.run());
    }
    EXPECT_EQ(breaking.texts.back().find(status::tableFailed), 0u) << breaking.texts.back();
    EXPECT_EQ(simState("9701"), "shipped");

    runPass();
    EXPECT_TRUE(endsOnTableProblem());
    mendRecords();
    runPass();
    EXPECT_EQ(deliveryStateOf(*store, "9701"), DeliveryState::Confirmed);
    EXPECT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(consignRequests("9701"), 1);
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"2"});
}
