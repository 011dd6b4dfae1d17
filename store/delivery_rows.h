#pragma once
// 已发卡密.edb read for display. The records grid keeps the seq of every record
// and reads the records themselves a window at a time as they come into view,
// packed (one buffer per record); after a pass only the seqs behind the last one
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

// The same, with the new records as seqs only: a grid that reads rows as they
// are shown needs no more to know what is new. afterSeq 0 gives every seq.
struct DeliverySeqsAfter {
    std::vector<long long> seqs;  // seq > afterSeq, in table order
    long long total = 0;
    std::optional<PackedDeliveryRow> anchor;
};
std::optional<DeliverySeqsAfter> readDeliverySeqsAfter(RecordTableStore& store, long long afterSeq);

// The table's records as a span of seqs, from one query: how many there are
// and the lowest and highest seq. When last - first + 1 == count, the seqs are
// exactly first..last and need not be read one by one.
struct DeliverySeqSpan {
    long long count = 0;
    long long first = 0;
    long long last = 0;
};
std::optional<DeliverySeqSpan> readDeliverySeqSpan(RecordTableStore& store);

// The records of these seqs, in table order; a seq that names no record is
// left out. nullopt when the table cannot be opened or read.
std::optional<std::vector<PackedDeliveryRow>> readDeliveryRowsOfSeqs(RecordTableStore& store,
                                                                    const std::vector<long long>& seqs);

// Seqs, in table order, of the records whose order number, buyer nick or item
// name holds text, or whose card number is exactly text (a sealed number can
// only be matched whole); an empty text matches every record. One read
// transaction; nullopt when the table cannot be opened or read.
std::optional<std::vector<long long>> findDeliveryRowSeqs(RecordTableStore& store, std::string_view text);

}  // namespace vartelo
