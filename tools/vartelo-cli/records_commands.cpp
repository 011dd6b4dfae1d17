// records list | export

#include <map>
#include <optional>

#include "commands.h"
#include "csv.h"
#include "files.h"
#include "store/tables.h"
#include "store/utf8_path.h"

namespace vartelo::cli {

namespace {

// The seller's word for where each record's delivery stands, by record seq:
// records of unfinished sub-orders say so; every other record is shipped.
std::optional<std::map<long long, DeliveryState>> unfinishedStates(RecordTableStore& store) {
    const auto unfinished = loadUnfinishedDeliveries(store);
    if (!unfinished) return std::nullopt;
    std::map<long long, DeliveryState> states;
    for (const auto& u : *unfinished)
        for (const auto& r : u.records) states[r.seq] = u.state;
    return states;
}

std::string stateOf(const std::map<long long, DeliveryState>& states, const DeliveryRecord& record) {
    const auto it = states.find(record.seq);
    return deliveryStateCaption(it == states.end() ? DeliveryState::Confirmed : it->second);
}

constexpr const char* kStateTitle = "状态";

}  // namespace

int recordsList(Context& ctx, const Call&) {
    const auto records = loadDeliveryRecords(ctx.store);
    if (!records) return tableFailure(ctx, tables::deliveredCards());
    const auto states = unfinishedStates(ctx.store);
    if (!states) return tableFailure(ctx, tables::deliveredCards());
    for (const auto& record : *records) {
        const auto fields = fieldsOf(record);
        for (std::size_t i = 0; i < fields.size(); ++i) ctx.out << (i ? "\t" : "") << listField(fields[i]);
        ctx.out << '\t' << stateOf(*states, record) << '\n';
    }
    return kSucceeded;
}

int recordsExport(Context& ctx, const Call& call) {
    const std::string& fileName = *call.args.csv;
    const auto records = loadDeliveryRecords(ctx.store);
    if (!records) return tableFailure(ctx, tables::deliveredCards());
    const auto states = unfinishedStates(ctx.store);
    if (!states) return tableFailure(ctx, tables::deliveredCards());
    std::vector<std::vector<std::string>> rows;
    rows.reserve(records->size() + 1);
    rows.push_back(tables::deliveredCards().fields);
    rows.back().push_back(kStateTitle);
    for (const auto& record : *records) {
        rows.push_back(fieldsOf(record));
        rows.back().push_back(stateOf(*states, record));
    }
    std::string error;
    if (!writeFileAtomically(pathFromUtf8(fileName),
                             csvDocument(rows, call.args.exact ? CsvCells::Exact : CsvCells::Neutralised), error))
        return failure(ctx, "cannot write " + fileName + ": " + error);
    ctx.out << "Exported " << counted(static_cast<long long>(records->size()), "record") << " to " << fileName << ".\n";
    return kSucceeded;
}

}  // namespace vartelo::cli
