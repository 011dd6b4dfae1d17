#pragma once
// 已发卡密.edb read for display: the records grid keeps every row it shows, so
// rows come packed (one buffer per record) and only those behind the last one
// shown are read again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vartelo {

class RecordTableStore;

// One record's eight fields in field order, back to back in one buffer.
struct PackedDeliveryRow {
    long long seq = 0;
    std::string text;
    std::array<std::uint32_t, 8> ends{};  // end offset of each field in text

    std::string_view field(int index) const;
    static PackedDeliveryRow pack(long long seq, const std::array<std::string_view, 8>& fields);
};

struct DeliveryRowsAfter {
    std::vector<PackedDeliveryRow> rows;  // seq > afterSeq, in table order
    long long total = 0;                  // records in the table now
    // The record at afterSeq as it is now; nullopt when it is gone (or afterSeq is 0).
    std::optional<PackedDeliveryRow> anchor;
};

// Seqs only grow, so the rows behind afterSeq are the records added since a
// reader saw afterSeq; comparing total and the anchor tells whether anything
// before it went away or changed. One read transaction; nullopt when the table
// cannot be opened or read.
std::optional<DeliveryRowsAfter> readDeliveryRowsAfter(RecordTableStore& store, long long afterSeq);

}  // namespace vartelo
