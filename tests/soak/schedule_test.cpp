// The schedule: one seed, one schedule; the orders and faults asked for, and
// nothing a run could not carry out.

#include "soak/schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vartelo::soak {
namespace {

// The fault list is dereferenced without a check, so callers pass only names it knows.
SoakOptions options(std::uint64_t seed, int orders, double minutes, const std::string& faults) {
    SoakOptions o;
    o.seed = seed;
    o.orders = orders;
    o.minutes = minutes;
    o.faults = *parseFaultList(faults);
    return o;
}

// Two schedules give the same text only if every event description and every event card number and
// secret agree.
std::string text(const Schedule& s) {
    std::string all;
    for (const Event& e : s.initialStock) all += describe(e) + "\n";
    for (const Event& e : s.events) all += describe(e) + "\n";
    for (const Event& e : s.finalStock) all += describe(e) + "\n";
    for (const Event& e : s.events) {
        for (const CardCode& c : e.cards) all += c.number + c.secret;
    }
    return all;
}

TEST(SoakSchedule, TheSameSeedGivesTheSameScheduleAndAnotherSeedAnother) {
    EXPECT_EQ(text(makeSchedule(options(7, 60, 3, "all"))), text(makeSchedule(options(7, 60, 3, "all"))));
    EXPECT_NE(text(makeSchedule(options(7, 60, 3, "all"))), text(makeSchedule(options(8, 60, 3, "all"))));
}

TEST(SoakSchedule, OrdersComeInBurstsAndTricklesWithCartsOverManyItems) {
    // With faults "none" there must be no Fault events, and 200 orders spread over 10 minutes.
    const Schedule s = makeSchedule(options(11, 200, 10, "none"));
    std::set<std::string> checkouts, items, orderIds;
    bool burst = false, cart = false, unmonitored = false;
    for (const Event& e : s.events) {
        ASSERT_NE(e.type, Event::Type::Fault);
        if (e.type != Event::Type::Orders) continue;
        std::map<std::string, std::set<std::string>> itemsOf;
        for (const OrderLine& o : e.orders) {
            checkouts.insert(o.orderNumber);
            items.insert(o.itemTitle);
            // Order ids must be unique across the whole schedule, and an item may appear only once
            // within one checkout.
            EXPECT_TRUE(orderIds.insert(o.orderId).second) << "order id twice: " << o.orderId;
            EXPECT_TRUE(itemsOf[o.orderNumber].insert(o.itemTitle).second) << "an item twice in one checkout";
            EXPECT_GE(o.quantity, 1);
        }
        // A burst is one Orders event holding more than one checkout; a cart is one checkout
        // holding more than one item.
        burst = burst || itemsOf.size() > 1;
        for (const auto& [number, its] : itemsOf) cart = cart || its.size() > 1;
        for (const OrderLine& o : e.orders) {
            for (const Item& i : s.items) unmonitored = unmonitored || (i.name == o.itemTitle && !i.monitored);
        }
        // Times are in seconds: 10 minutes gives 600.
        EXPECT_LT(e.at, 10 * 60);
    }
    EXPECT_EQ(checkouts.size(), 200u);
    EXPECT_GE(items.size(), 7u);
    EXPECT_TRUE(burst);
    EXPECT_TRUE(cart);
    EXPECT_TRUE(unmonitored);
}

TEST(SoakSchedule, TheStockEndsAboveEveryNeedAndEveryCardIsNew) {
    const Schedule s = makeSchedule(options(3, 120, 5, "none"));
    std::map<std::string, int> need, given;
    std::set<std::string> codes;
    // Numbers and secrets share one set, so no code may repeat anywhere, and no secret may equal
    // any number.
    auto take = [&](const Event& e) {
        given[e.item] += static_cast<int>(e.cards.size());
        for (const CardCode& c : e.cards) {
            EXPECT_TRUE(codes.insert(c.number).second);
            EXPECT_TRUE(codes.insert(c.secret).second);
        }
    };
    for (const Event& e : s.initialStock) take(e);
    for (const Event& e : s.finalStock) take(e);
    for (const Event& e : s.events) {
        if (e.type == Event::Type::Stock) take(e);
        for (const OrderLine& o : e.orders) need[o.itemTitle] += o.quantity;
    }
    for (const Item& i : s.items) {
        if (i.monitored)
            EXPECT_GT(given[i.name], need[i.name] + 5) << i.name;
        else
            EXPECT_EQ(given[i.name], 0) << i.name;
    }
}

TEST(SoakSchedule, FaultsAreOfTheKindsAskedForAndThoseOfOnePartNeverOverlap) {
    const Schedule s = makeSchedule(options(5, 50, 20, "kill,outage-503,outage-hang,session,im-slow,im-kill"));
    std::map<FaultKind, int> seen;
    std::vector<std::pair<double, double>> messenger, market;
    for (const Event& e : s.events) {
        if (e.type != Event::Type::Fault) continue;
        ++seen[e.fault];
        // Each fault must end within the 20-minute run, that is 1200 seconds.
        EXPECT_LE(e.at + e.duration, 20 * 60);
        if (e.fault == FaultKind::MessengerSlow || e.fault == FaultKind::MessengerKilled)
            messenger.emplace_back(e.at, e.at + e.duration);
        if (e.fault == FaultKind::Outage503 || e.fault == FaultKind::OutageHang || e.fault == FaultKind::SessionExpired)
            market.emplace_back(e.at, e.at + e.duration);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_GE(seen[FaultKind::Kill], 5);
    // Only neighbouring faults in event order are compared, so no overlap is found only if each
    // group comes in order of start.
    for (const auto* line : {&messenger, &market}) {
        for (std::size_t i = 1; i < line->size(); ++i) EXPECT_LE((*line)[i - 1].second, (*line)[i].first);
    }
}

TEST(SoakSchedule, TheFaultListIsReadByName) {
    EXPECT_EQ(parseFaultList("all")->size(), allFaultKinds().size());
    EXPECT_TRUE(parseFaultList("none")->empty());
    EXPECT_EQ(*parseFaultList("kill,disk-full"), (std::set<FaultKind>{FaultKind::Kill, FaultKind::DiskFull}));
    std::string unknown;
    // An unknown name makes the parse fail and is written into the out parameter.
    EXPECT_FALSE(parseFaultList("kill,flood", &unknown));
    EXPECT_EQ(unknown, "flood");
}

}  // namespace
}  // namespace vartelo::soak
