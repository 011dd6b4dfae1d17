// records list | export

#include <map>
#include <optional>

#include "commands.h"
#include "csv.h"
#include "files.h"
#include "records/delivery_export.h"
#include "store/card_seal.h"
#include "store/tables.h"
#include "store/utf8_path.h"

namespace vartelo::cli {

int recordsList(Context& ctx, const Call&) {
    const auto records = loadDeliveryRecords(ctx.store);
    if (!records) return tableFailure(ctx, tables::deliveredCards());
    const auto states = unfinishedStatesBySeq(ctx.store);
    if (!states) return tableFailure(ctx, tables::deliveredCards());
    for (const auto& record : *records) {
        const auto fields = fieldsOf(record);
        for (std::size_t i = 0; i < fields.size(); ++i) ctx.out << (i ? "\t" : "") << listField(fields[i]);
        ctx.out << '\t' << deliveryStateText(*states, record) << '\n';
    }
    return kSucceeded;
}

int recordsExport(Context& ctx, const Call& call) {
    const std::string& fileName = *call.args.csv;
    std::vector<long long> unreadable;
    const auto records = loadDeliveryRecords(ctx.store, unreadable);
    if (!records) return tableFailure(ctx, tables::deliveredCards());
    const auto states = unfinishedStatesBySeq(ctx.store);
    if (!states) return tableFailure(ctx, tables::deliveredCards());
    std::vector<std::vector<std::string>> rows;
    rows.reserve(records->size() + 1);
    rows.push_back(deliveryExportTitles());
    for (const auto& record : *records) rows.push_back(deliveryExportRow(*states, record));
    std::string error;
    if (!writeFileAtomically(pathFromUtf8(fileName),
                             csvDocument(rows, call.args.exact ? CsvCells::Exact : CsvCells::Neutralised), error))
        return failure(ctx, "cannot write " + fileName + ": " + error);
    ctx.out << "Exported " << counted(static_cast<long long>(records->size()), "record") << " to " << fileName << ".\n";
    if (unreadable.empty()) return kSucceeded;
    // The file is written (the other records are worth having), but it is not
    // a complete export: the cards of these records are not in it.
    std::string numbers;
    for (std::size_t i = 0; i < unreadable.size() && i < 20; ++i)
        numbers += (i ? ", " : "") + std::to_string(unreadable[i]);
    if (unreadable.size() > 20) numbers += ", ...";
    return failure(ctx, counted(static_cast<long long>(unreadable.size()), "record") +
                            " could not be read: their sealed card values do not open (changed by hand or damaged) "
                            "and are written as " +
                            kUnreadableCardText + " (records " + numbers + ")");
}

}  // namespace vartelo::cli
