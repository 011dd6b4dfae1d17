#pragma once
// The store's side of sealed card codes (see store/card_seal.h): which files are
// sealed, sealing the plain ones, and finding a card by its number exactly.

#include <optional>
#include <string>
#include <vector>

#include "store/record_table_store.h"

namespace vartelo {

// The two tables that hold card codes.
const std::vector<const TableSpec*>& cardTables();

enum class CardSealState {
    Plain,       // plain values (or no file yet)
    Sealed,      // sealed values, keyCheck names the key
    MarkerLost,  // sealed-looking values but no marker: damaged until the key rebuilds it
    Unreadable,  // the file cannot be read: its own failure is reported by its uses
};
struct CardSealInfo {
    CardSealState state = CardSealState::Plain;
    std::string keyCheck;
    int version = 0;
};
// Looks at the file without creating or changing it.
CardSealInfo cardSealInfo(const RecordTableStore& store, const TableSpec& table);

// Seals every plain card table with the store's key, one transaction per
// table; a table is left plain or sealed whole, never half. Afterwards the
// file is rebuilt (VACUUM, with secure_delete while sealing) so that no plain
// code lingers in free pages. A table sealed in the older, column-bound way
// is upgraded to row-bound values the same way, and a table that lost its
// marker gets it back when every value opens with the key. True when both
// tables are sealed now.
bool sealCardTables(RecordTableStore& store);
struct CardSealing {
    bool allSealed = true;
    // What kept a table from being sealed, naming its file, for the seller.
    std::vector<std::string> problems;
    std::vector<std::string> markersRebuilt;  // the files whose marker was written anew
};
CardSealing sealCardTablesReporting(RecordTableStore& store);

// The records of 已发卡密.edb whose 已发卡号 is exactly `number`, by seq in table
// order: through the keyed-hash index when the file is sealed, by the column
// when it is plain. nullopt when the table cannot be used.
std::optional<std::vector<long long>> findDeliveryRecordSeqsByCardNumber(RecordTableStore& store,
                                                                         const std::string& number);
// The same for the cards in stock (宝贝卡号), marked ones included.
std::optional<std::vector<long long>> findStockCardSeqsByNumber(RecordTableStore& store, const std::string& number);

}  // namespace vartelo
