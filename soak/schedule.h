#pragma once
// A soak's schedule, drawn from one seed: the orders (bursts and trickles
// over many items, cart checkouts with several sub-orders), the stock
// refills, and the faults, each at its second from the start. The same seed
// and options give the same schedule, so a failing run can be played again.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vartelo::soak {

enum class FaultKind {
    Kill,            // the program killed (SIGKILL) and started again
    Outage503,       // the pending list answers 503
    OutageHang,      // the pending list holds its answer
    ShipmentFail,    // the next shipments answer 500
    ShipmentHang,    // the next shipment hangs until released
    SessionExpired,  // every session ends; the program logs in again
    MessengerSlow,   // the messenger client opens chats late
    MessengerKilled,
    MessengerNever,  // the messenger client never opens another chat
    DiskFull,        // no space left under the data folder
    TableDamaged,    // a table file replaced by a damaged one, then restored
    ClockMoved,      // the program's clock a day back or an hour forward
};

const char* faultName(FaultKind kind);
const std::vector<FaultKind>& allFaultKinds();
// "all", "none", or names separated by commas; nullopt names the first unknown one in `unknown`.
std::optional<std::set<FaultKind>> parseFaultList(const std::string& list, std::string* unknown = nullptr);

struct Item {
    std::string name;
    bool monitored = true;
};

struct OrderLine {
    std::string orderNumber;
    std::string orderId;
    std::string itemTitle;
    std::string buyerNick;
    std::string price;
    int quantity = 1;
};

struct CardCode {
    std::string number;
    std::string secret;
};

struct Event {
    enum class Type { Orders, Stock, Fault };
    double at = 0;  // seconds from the start
    Type type = Type::Orders;
    std::vector<OrderLine> orders;  // Orders: one checkout or a burst of them
    std::string item;               // Stock
    std::vector<CardCode> cards;    // Stock
    FaultKind fault = FaultKind::Kill;
    double duration = 0;  // Fault: how long it lasts (Kill: until the restart)
    int parameter = 0;    // MessengerSlow: delay ms; ShipmentFail: count; TableDamaged: table; ClockMoved: seconds
};

struct SoakOptions {
    std::uint64_t seed = 1;
    int orders = 40;     // checkouts
    double minutes = 2;  // length of the schedule, before the settling time
    std::set<FaultKind> faults;
};

struct Schedule {
    std::vector<Item> items;
    std::vector<Event> events;  // by time
    // Cards of each monitored item the program starts with, imported before it starts.
    std::vector<Event> initialStock;
    // Fresh cards to bring every monitored item's stock above any need at the
    // end, so that every deliverable order can be delivered while it settles.
    std::vector<Event> finalStock;
};

// The tables a TableDamaged fault may replace.
const std::vector<std::string>& damageableTables();

Schedule makeSchedule(const SoakOptions& options);

// One line per event, for the run's folder and for a reader.
std::string describe(const Event& event);

}  // namespace vartelo::soak
