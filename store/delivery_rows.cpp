#include "store/delivery_rows.h"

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

std::optional<DeliveryRowsAfter> readDeliveryRowsAfter(RecordTableStore& store, long long afterSeq) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    // One snapshot: a pass recording meanwhile cannot slip a row between the
    // count and the rows.
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Deferred);
    if (!tx.ok()) return std::nullopt;

    DeliveryRowsAfter result;
    auto count = d.db.prepare("SELECT count(*) FROM records");
    if (count.step() != Step::Row) return std::nullopt;
    result.total = count.integer(0);

    const std::string select = "SELECT seq, " + d.columnList() + " FROM records ";
    if (afterSeq > 0) {
        auto anchor = d.db.prepare(select + "WHERE seq = ?");
        anchor.bind(1, afterSeq);
        std::vector<PackedDeliveryRow> found;
        if (!readPacked(d, anchor, found)) return std::nullopt;
        if (!found.empty()) result.anchor = std::move(found.front());
    }
    // All rows are new to a reader that saw none: room for them at once.
    if (afterSeq == 0) result.rows.reserve(static_cast<std::size_t>(result.total));
    auto rows = d.db.prepare(select + "WHERE seq > ? ORDER BY seq");
    rows.bind(1, afterSeq);
    if (!readPacked(d, rows, result.rows)) return std::nullopt;
    return result;
}

}  // namespace vartelo
