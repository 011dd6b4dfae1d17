#pragma once
// The records of the four tables and every named table use of the program.
// Each use opens its table, works and ends; only the checked connection is kept
// (see RecordTableStore), never the data.

#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/record_table_store.h"

namespace vartelo {

// 监控宝贝.edb
struct MonitoredItem {
    std::string name;        // 宝贝名称
    std::string note;        // 宝贝备注
    int purchaseLimit = 0;   // 限拍件数
    bool needsCards = true;  // 是否需要卡密信息
    std::string option;      // 规格 (column beside the fields): "" for the plain item of its title
};

// 库存卡密.edb
struct StockCard {
    std::string itemName;    // 宝贝名称
    std::string cardNumber;  // 宝贝卡号
    std::string cardSecret;  // 宝贝卡密
    long long recordNumber = 0;
    long long seq = 0;  // stable identity of the row (0: unknown)
    std::string option;  // 规格 of the item the card belongs to (column beside the fields)
};

// 已发卡密.edb
struct DeliveryRecord {
    std::string itemName;     // 宝贝名称
    std::string orderNumber;  // 订单编号
    std::string buyerNick;    // 买家旺旺
    int quantity = 0;         // 购买数量
    std::string cardNumber;   // 已发卡号
    std::string cardSecret;   // 已发卡密
    std::string note;         // 已发备注
    std::string deliveredAt;  // 发货时间
    long long seq = 0;        // stable identity of the row (0: unknown); not a field
};

// 配置.edb
struct ConfigEntry {
    std::string name;   // 配置名
    std::string value;  // 配置数据
};

// Field conversions.
int parseLeadingInt(const std::string& text);            // leading decimal digits (full-width too), 0 when none
bool parseCardFlag(const std::string& text);             // "是" or "真" → true
std::string cardFlagText(bool flag);                     // "真" / "假"
std::string deliveryTimeText(const std::tm& localTime);  // "2013年7月9日10时5分3秒"

MonitoredItem monitoredItemFromFields(const std::vector<std::string>& fields);
std::vector<std::string> fieldsOf(const MonitoredItem& item);
std::vector<std::string> fieldsOf(const DeliveryRecord& record);
DeliveryRecord deliveryRecordFromFields(const std::vector<std::string>& fields);

// --- 监控宝贝.edb -----------------------------------------------------------
std::optional<std::vector<MonitoredItem>> loadMonitoredItems(RecordTableStore& store);
bool isItemMonitored(RecordTableStore& store, const std::string& title);
bool isItemMonitored(RecordTableStore& store, const std::string& title, const std::string& option);
bool addMonitoredItem(RecordTableStore& store, const std::string& name, const std::string& option = {});
std::optional<MonitoredItem> readMonitoredItem(RecordTableStore& store, long long n);
bool writeMonitoredItem(RecordTableStore& store, long long n, const MonitoredItem& item);
// Checked forms: act on record n only while it still carries expectedName, so
// that a list row acts on the item it shows.
bool writeMonitoredItemIfNamed(RecordTableStore& store, long long n, const std::string& expectedName,
                               const MonitoredItem& item);
// Removes the records at the given positions (as of one reload) whose names are
// still the given names, and the stock cards of those names; one purge each.
bool removeMonitoredItems(RecordTableStore& store, const std::vector<std::pair<long long, std::string>>& rows);

// --- 库存卡密.edb -----------------------------------------------------------
bool addStockCard(RecordTableStore& store, const StockCard& card);
// One transaction for the whole batch. progress(done, total) may be null.
bool addStockCards(RecordTableStore& store, const std::vector<StockCard>& cards,
                   const std::function<void(std::size_t, std::size_t)>& progress = {});
// An import that refuses a card already in stock: same item and same card
// number as a card in stock (found through the number's keyed hash when the
// file is sealed), or as an earlier card of the same import. A number of "0"
// or none names no card (a line of one word gets "0") and is never a
// duplicate. Nothing is stored when any card is refused.
struct StockImport {
    enum class Outcome { Stored, Duplicates, TableError } outcome = Outcome::TableError;
    struct Duplicate {
        std::size_t index = 0;         // of the card in the import
        long long recordNumber = 0;    // of the card in stock it repeats; 0: an earlier card of the import
        std::size_t earlierIndex = 0;  // that earlier card, when recordNumber is 0
    };
    std::vector<Duplicate> duplicates;
};
StockImport importStockCards(RecordTableStore& store, const std::vector<StockCard>& cards,
                             const std::function<void(std::size_t, std::size_t)>& progress = {});
std::optional<std::vector<StockCard>> listStockCards(RecordTableStore& store, const std::string& itemName);
// The same cards through the item index alone, for a list of that one item:
// itemName and recordNumber are left empty and 0 (working numbers out walks
// every row before the item's last card).
std::optional<std::vector<StockCard>> listStockCardsOfItem(RecordTableStore& store, const std::string& itemName);
// The same read handed over card by card, for a list that keeps the texts in
// its own packed form: `expect` first hears how many cards to make room for (an
// upper bound), then `card` hears each card; the texts are valid during the
// call only. False when the table cannot be read.
struct StockCardSink {
    std::function<void(std::size_t)> expect;
    std::function<void(long long seq, std::string_view cardNumber, std::string_view cardSecret)> card;
};
bool readStockCardsOfItem(RecordTableStore& store, const std::string& itemName, const StockCardSink& sink);
// The same read with the texts as the columns hold them, for a list that opens
// only the rows it shows (shownStockCardText): opening every sealed value up
// front costs more than the read itself. `sealed` tells whether they need
// opening; false means they are the plain codes.
bool readStoredStockCardsOfItem(RecordTableStore& store, const std::string& itemName, const StockCardSink& sink,
                                bool& sealed);
// The same for one option of the title ("" for the plain item's cards).
bool readStoredStockCardsOfOption(RecordTableStore& store, const std::string& itemName, const std::string& option,
                                  const StockCardSink& sink, bool& sealed);
// The plain texts of card fields as readStoredStockCardsOfItem gave them, for
// display, in one use of the table: a plain table's text as it is,
// 【卡密无法解密】 in place of a value that fails to open (the store told of it).
// nullopt while the table (or its key) cannot be used: that passes, and the
// texts are worth asking for again.
enum class StockCardField { Number, Secret };
struct StoredStockCardText {
    StockCardField field;
    std::string_view stored;
    long long seq;
};
std::optional<std::vector<std::string>> shownStockCardTexts(RecordTableStore& store,
                                                            const std::vector<StoredStockCardText>& cells);
// The record numbers of the cards with these seqs (ascending), 0 for a card gone.
std::optional<std::vector<long long>> stockRecordNumbers(RecordTableStore& store, const std::vector<long long>& seqs);
// Every card of every name, in table order, read in one statement.
std::optional<std::vector<StockCard>> listAllStockCards(RecordTableStore& store);
std::optional<long long> countStockCards(RecordTableStore& store, const std::string& itemName);
// The cards of one option of a title ("" for the plain item), in table order.
std::optional<std::vector<StockCard>> listStockCardsOfOption(RecordTableStore& store, const std::string& itemName,
                                                             const std::string& option);
std::optional<long long> countStockCardsOfOption(RecordTableStore& store, const std::string& itemName,
                                                 const std::string& option);
// A card taken comes with its seq and recordNumber 0 (it has left the table).
bool takeStockCard(RecordTableStore& store, const std::string& itemName, StockCard& card);
bool renameStockCards(RecordTableStore& store, const std::string& oldName, const std::string& newName);
bool markStockCardsOfItem(RecordTableStore& store, const std::string& itemName);
bool markStockCard(RecordTableStore& store, long long recordNumber);
// Marks the cards with these row identities (those a list showed), whatever
// their record numbers are now.
bool markStockCardsBySeq(RecordTableStore& store, const std::vector<long long>& seqs);
bool purgeStockCards(RecordTableStore& store);

// --- 已发卡密.edb -----------------------------------------------------------
// nullopt: the table could not be opened.
std::optional<bool> isOrderDeliveredChecked(RecordTableStore& store, const std::string& orderNumber);
bool isOrderDelivered(RecordTableStore& store, const std::string& orderNumber);
bool recordDelivery(RecordTableStore& store, const DeliveryRecord& record);
std::optional<std::vector<DeliveryRecord>> loadDeliveryRecords(RecordTableStore& store);
// The same; the record numbers of the records with a card value that does not
// open (shown as kUnreadableCardText) go to unreadable.
std::optional<std::vector<DeliveryRecord>> loadDeliveryRecords(RecordTableStore& store,
                                                               std::vector<long long>& unreadable);

// Where a delivered sub-order stands. The unit of delivery is the pair (order
// number, order id): a cart checkout is one order number with one order id per
// item, each delivered, sent and confirmed on its own. Kept beside `records` in
// 已发卡密.edb; records of an order number with no state at all (older data)
// count the whole order number as Confirmed. Sending is written before the
// cards go to the buyer and replaced by Sent or SendFailed after: found on its
// own, the send may or may not have reached the buyer.
enum class DeliveryState { Recorded, Sending, Sent, SendFailed, Confirmed };
const char* deliveryStateName(DeliveryState s);
// What a seller reads for a state: "未发送" (cards recorded, the buyer may not
// have them), "可能已发送" (the send's outcome was never written down),
// "未确认发货" (sent, the marketplace not yet told), "已发货".
const char* deliveryStateCaption(DeliveryState s);

struct OrderToRecord {
    std::string itemName, orderNumber, buyerNick;
    int quantity = 0;
    std::string orderId;  // with orderNumber, the unit of delivery
    // What the order page showed it cost (price × quantity), kept beside the
    // state for the sales figures; nullopt when unknown.
    std::optional<double> amount;
    std::string option;  // 规格 of the item the cards come from
};

enum class TakeResult { Done, ShortOfStock, AlreadyDelivered, TableError };

// Takes the item's first `quantity` cards (table order) out of 库存卡密.edb and
// appends their records to 已发卡密.edb with state Recorded. cards receives
// them in the order taken. A sub-order already delivered (see
// isUnitDeliveredChecked) gives AlreadyDelivered; fewer unmarked cards of the
// item than `quantity`, or a quantity below 1 (nothing to give), give
// ShortOfStock; in both cases nothing changes and cards is left as it was.
// The take is two commits, one per file (docs/durability.md): on TableError
// the cards are either still in the stock or set aside for this sub-order,
// and the next take or finishSetAsideCards records them for it, never for
// another. 购买数量 is `quantity`, 已发备注 empty, 发货时间 deliveredAt; the
// sub-order's state keeps the amount and deliveredAt in sortable form.
TakeResult takeAndRecord(RecordTableStore& store, const OrderToRecord& order, const std::string& deliveredAt,
                         std::vector<StockCard>& cards);

// Records the cards of every take stopped between its two commits (a kill, a
// power cut, a records file that failed): the same cards, for the same
// sub-order and buyer, at the time the take gave them. False when a table
// failed; then nothing was lost and the next call tries again. Every pass
// calls it before it reads what is left to send.
bool finishSetAsideCards(RecordTableStore& store);

// Whether the sub-order was delivered: it has a state, or its order number has
// records that no sub-order's state claims (older data: the whole order number
// counts as done). nullopt when the table could not be opened.
std::optional<bool> isUnitDeliveredChecked(RecordTableStore& store, const std::string& orderNumber,
                                           const std::string& orderId);

// One sub-order's state. False when it was never delivered or the table fails.
bool setDeliveryState(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId,
                      DeliveryState state);
// Every sub-order of the order number; an order number with records but no
// state (older data) gets one, made from its first record.
bool setDeliveryState(RecordTableStore& store, const std::string& orderNumber, DeliveryState state);
// nullopt when the sub-order was never delivered or the table could not be opened.
std::optional<DeliveryState> deliveryStateOf(RecordTableStore& store, const std::string& orderNumber,
                                             const std::string& orderId);
// The order number as a whole: its first unfinished sub-order's state, else
// Confirmed; nullopt when never delivered or the table could not be opened.
std::optional<DeliveryState> deliveryStateOf(RecordTableStore& store, const std::string& orderNumber);

struct UnfinishedDelivery {
    OrderToRecord order;  // as recorded: the buyer the cards belong to
    DeliveryState state;
    std::vector<DeliveryRecord> records;  // this sub-order's, in table order, with their seq
};
// Sub-orders recorded but not yet Confirmed (Recorded, Sending, Sent, SendFailed).
std::optional<std::vector<UnfinishedDelivery>> loadUnfinishedDeliveries(RecordTableStore& store);

// The seller resent an order's recorded cards by hand and the send reached the
// buyer: its SendFailed and Sending sub-orders of that buyer move to Sent, so
// that the next pass confirms them. True when at least one moved.
bool noteResentByHand(RecordTableStore& store, const std::string& orderNumber, const std::string& buyerNick);

// --- 配置.edb ---------------------------------------------------------------
std::string loadClientPath(RecordTableStore& store);
bool storeClientPath(RecordTableStore& store, const std::string& path);

// --- rated orders, beside the records in 已发卡密.edb ------------------------
// The order numbers rated so far; nullopt when the table cannot be opened.
std::optional<std::set<std::string>> loadRatedOrders(RecordTableStore& store);
// Marks the order rated before its rating is sent, so that it is sent at most
// once: true when this call marked it, false when it was marked already,
// nullopt when the table cannot be opened or written (then send nothing).
std::optional<bool> claimOrderRating(RecordTableStore& store, const std::string& orderNumber,
                                     const std::string& ratedAt);

}  // namespace vartelo
