#include "store/delivery_rows.h"

#include <algorithm>
#include <iterator>

#include "store/card_fields.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

std::string_view PackedDeliveryRow::field(int index) const {
    if (index < 0 || index >= static_cast<int>(ends.size())) return {};
    const std::uint32_t begin = index == 0 ? 0 : ends[static_cast<std::size_t>(index - 1)];
    const std::uint32_t end = ends[static_cast<std::size_t>(index)];
    if (begin > end || end > text.size()) return {};
    return std::string_view(text).substr(begin, end - begin);
}

PackedDeliveryRow PackedDeliveryRow::pack(long long seq, const std::array<std::string_view, 8>& fields) {
    PackedDeliveryRow row;
    row.seq = seq;
    std::size_t size = 0;
    for (const auto& f : fields) size += f.size();
    row.text.reserve(size);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        row.text += fields[i];
        row.ends[i] = static_cast<std::uint32_t>(row.text.size());
    }
    return row;
}

namespace {

using Step = sqlite::Statement::Step;

// Steps q (seq then the eight fields) into rows; false on a read error.
bool readPacked(TableUse::Impl& d, sqlite::Statement& q, std::vector<PackedDeliveryRow>& rows) {
    std::array<std::string_view, 8> fields;
    std::string number, secret;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return false;
        if (step == Step::Done) return true;
        // The texts point into SQLite's row until the next step: packed at once.
        for (int i = 0; i < 8; ++i) fields[static_cast<std::size_t>(i)] = q.textView(i + 1);
        const long long seq = q.integer(0);
        if (d.seal) {
            number = shownCardText(d, "已发卡号", fields[4], seq);
            secret = shownCardText(d, "已发卡密", fields[5], seq);
            fields[4] = number;
            fields[5] = secret;
        }
        rows.push_back(PackedDeliveryRow::pack(seq, fields));
    }
}

}  // namespace

namespace {

// The count, the anchor and, through readNew, what lies behind afterSeq.
template <class Result, class ReadNew>
std::optional<Result> readAfter(RecordTableStore& store, long long afterSeq, ReadNew readNew) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    // One snapshot: a pass recording meanwhile cannot slip a row between the
    // count and the rows.
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Deferred);
    if (!tx.ok()) return std::nullopt;

    Result result;
    auto count = d.db.prepare("SELECT count(*) FROM records");
    if (count.step() != Step::Row) return std::nullopt;
    result.total = count.integer(0);
    if (afterSeq > 0) {
        auto anchor = d.db.prepare("SELECT seq, " + d.columnList() + " FROM records WHERE seq = ?");
        anchor.bind(1, afterSeq);
        std::vector<PackedDeliveryRow> found;
        if (!readPacked(d, anchor, found)) return std::nullopt;
        if (!found.empty()) result.anchor = std::move(found.front());
    }
    if (!readNew(d, result)) return std::nullopt;
    return result;
}

bool readSeqs(sqlite::Statement& q, std::vector<long long>& seqs) {
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return false;
        if (step == Step::Done) return true;
        seqs.push_back(q.integer(0));
    }
}

// Every seq, for a reader that saw none. Without an order SQLite reads the seqs
// off the smallest index that holds them (the order-number index), a fraction
// of the table's pages; sorting them here costs less than reading the table.
std::optional<DeliverySeqsAfter> readAllDeliverySeqs(RecordTableStore& store) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    DeliverySeqsAfter result;
    auto q = use.internals().db.prepare("SELECT seq FROM records");
    if (!readSeqs(q, result.seqs)) return std::nullopt;
    // Order numbers grow with time, so the seqs come nearly sorted.
    if (!std::is_sorted(result.seqs.begin(), result.seqs.end())) std::sort(result.seqs.begin(), result.seqs.end());
    result.total = static_cast<long long>(result.seqs.size());
    return result;
}

}  // namespace

std::optional<DeliveryRowsAfter> readDeliveryRowsAfter(RecordTableStore& store, long long afterSeq) {
    return readAfter<DeliveryRowsAfter>(store, afterSeq, [afterSeq](TableUse::Impl& d, DeliveryRowsAfter& result) {
        // All rows are new to a reader that saw none: room for them at once.
        if (afterSeq == 0) result.rows.reserve(static_cast<std::size_t>(result.total));
        auto rows = d.db.prepare("SELECT seq, " + d.columnList() + " FROM records WHERE seq > ? ORDER BY seq");
        rows.bind(1, afterSeq);
        return readPacked(d, rows, result.rows);
    });
}

std::optional<DeliverySeqsAfter> readDeliverySeqsAfter(RecordTableStore& store, long long afterSeq) {
    if (afterSeq == 0) return readAllDeliverySeqs(store);
    return readAfter<DeliverySeqsAfter>(store, afterSeq, [afterSeq](TableUse::Impl& d, DeliverySeqsAfter& result) {
        auto q = d.db.prepare("SELECT seq FROM records WHERE seq > ? ORDER BY seq");
        q.bind(1, afterSeq);
        return readSeqs(q, result.seqs);
    });
}

std::optional<DeliverySeqSpan> readDeliverySeqSpan(RecordTableStore& store) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);
    if (!tx.ok()) return std::nullopt;
    // Three statements, not one: alone, count(*) counts the index's entries
    // page by page and min/max look at one end of the table, where together
    // they would step through every row.
    DeliverySeqSpan span;
    for (auto [sql, into] : {std::pair{"SELECT count(*) FROM records", &span.count},
                             std::pair{"SELECT coalesce(min(seq), 0) FROM records", &span.first},
                             std::pair{"SELECT coalesce(max(seq), 0) FROM records", &span.last}}) {
        auto q = db.prepare(sql);
        if (q.step() != Step::Row) return std::nullopt;
        *into = q.integer(0);
    }
    return span;
}

std::optional<std::vector<PackedDeliveryRow>> readDeliveryRowsOfSeqs(RecordTableStore& store,
                                                                     const std::vector<long long>& seqs) {
    std::vector<PackedDeliveryRow> rows;
    if (seqs.empty()) return rows;
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    // A window of the grid is a few hundred rows at most; beyond SQLite's
    // smallest limit of parameters the list goes in slices.
    constexpr std::size_t kSlice = 900;
    rows.reserve(seqs.size());
    for (std::size_t first = 0; first < seqs.size(); first += kSlice) {
        const std::size_t n = std::min(kSlice, seqs.size() - first);
        std::string sql = "SELECT seq, " + d.columnList() + " FROM records WHERE seq IN (?";
        for (std::size_t i = 1; i < n; ++i) sql += ",?";
        sql += ") ORDER BY seq";
        auto q = d.db.prepare(sql);
        for (std::size_t i = 0; i < n; ++i) q.bind(static_cast<int>(i + 1), seqs[first + i]);
        if (!readPacked(d, q, rows)) return std::nullopt;
    }
    return rows;
}

std::optional<std::vector<long long>> findDeliveryRowSeqs(RecordTableStore& store, std::string_view text) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    // One snapshot for both parts of the match.
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Deferred);
    if (!tx.ok()) return std::nullopt;
    // instr: a plain substring, byte for byte, so that no character of the
    // seller's text acts as a wildcard.
    std::string plain;
    for (const char* field : {"订单编号", "买家旺旺", "宝贝名称"}) {
        if (!plain.empty()) plain += " OR ";
        plain += "instr(" + *d.column(field) + ", ?1) > 0";
    }
    auto q = d.db.prepare("SELECT seq FROM records WHERE " + plain + " ORDER BY seq");
    q.bind(1, text);
    std::vector<long long> bySubstring;
    if (!readSeqs(q, bySubstring)) return std::nullopt;
    // A sealed card number can only be matched whole, by its keyed hash; the
    // same exact match holds for a plain file, so that the search answers alike
    // before and after sealing. The secrets are never searched.
    const auto byNumber = seqsOfCardNumber(d, text);
    if (!byNumber) return std::nullopt;
    if (byNumber->empty()) return bySubstring;
    std::vector<long long> seqs;
    seqs.reserve(bySubstring.size() + byNumber->size());
    std::set_union(bySubstring.begin(), bySubstring.end(), byNumber->begin(), byNumber->end(),
                   std::back_inserter(seqs));
    return seqs;
}

}  // namespace vartelo
