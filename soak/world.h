#pragma once
// What the outside world saw of a soak run, as plain values: the marketplace's
// orders, shipments and ratings, the messages the buyers got, and the data
// folder as vartelo-cli shows it. The checker judges the program on this
// alone; the harness fills it from the stand-ins' admin interfaces.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vartelo::soak {

// One sub-order as the marketplace keeps it (a cart checkout is several with
// one order number).
struct SubOrder {
    std::string orderNumber;
    std::string orderId;
    std::string itemTitle;
    std::string buyerNick;
    int quantity = 0;
    bool shipped = false;
    int shipmentCount = 0;
};

// Why a sub-order must get no codes. Held and refused orders, and options the
// program does not deliver, join Unmonitored here as those features land.
enum class Withheld { No, Unmonitored, Held, Refused };

// A shipment request for a sub-order, whatever its answer.
struct ShipmentRequest {
    std::string orderNumber;
    std::string orderId;
    long long atMs = 0;
};

struct Message {
    std::string seller;
    std::string buyer;
    std::string text;
    std::string window;  // "decoy": not a chat input box
    long long atMs = 0;
};

// One line of `vartelo-cli records list`, fields unescaped.
struct RecordRow {
    std::string itemName;
    std::string orderNumber;
    std::string buyerNick;
    int quantity = 0;
    std::string cardNumber;
    std::string cardSecret;
    std::string note;
    std::string deliveredAt;
    std::string state;  // 已发货 / 未发送 / 未确认发货
};

struct Card {
    std::string itemName;
    std::string cardNumber;
    std::string cardSecret;
    auto operator<=>(const Card&) const = default;
};

// A card code found in the clear in a file of the data folder.
struct ClearTextFind {
    std::string file;
    std::string code;
};

// A stretch of wall time (the event log's "YYYY-MM-DD HH:MM:SS", local) in
// which the program could not write its log: lines of it may be missing.
struct LogGap {
    std::string from;
    std::string to;
};

struct World {
    std::vector<SubOrder> orders;
    std::map<std::pair<std::string, std::string>, Withheld> withheld;  // (order number, order id)
    std::vector<ShipmentRequest> shipments;
    std::vector<Message> messages;
    std::vector<std::string> ratedTrades;  // the tradeID of every rating, in order
    bool ratingOn = false;
    std::vector<RecordRow> records;
    std::vector<Card> stock;
    std::vector<Card> imported;
    std::vector<std::string> eventLog;  // the event log's lines, oldest first, across its rotated files
    std::vector<LogGap> logGaps;
    std::map<std::string, long long> stockThreshold;  // per item; the low-stock threshold
    std::vector<ClearTextFind> clearText;
};

}  // namespace vartelo::soak
