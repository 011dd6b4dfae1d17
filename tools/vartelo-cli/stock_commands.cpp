// stock import | list

#include "card_text.h"
#include "catalogue/stock_import.h"
#include "commands.h"
#include "csv.h"
#include "files.h"
#include "progress_bar.h"
#include "store/tables.h"
#include "store/utf8_path.h"

namespace vartelo::cli {

namespace {

std::size_t lineOf(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// Escaped as records list escapes: a tab or line break inside a secret must
// not make a field or a line of its own.
void printCard(Context& ctx, const StockCard& card) {
    ctx.out << card.recordNumber << '\t' << listField(card.itemName) << '\t' << listField(card.cardNumber) << '\t'
            << listField(card.cardSecret) << '\n';
}

}  // namespace

int stockImport(Context& ctx, const Call& call) {
    const std::string& fileName = call.operands[0];
    const std::string& item = *call.args.item;
    std::string bytes;
    std::string error;
    if (!readFileBytes(pathFromUtf8(fileName), bytes, error))
        return failure(ctx, "cannot read " + fileName + ": " + error);
    if (const auto bad = firstNonUtf8Byte(bytes)) {
        return failure(ctx, fileName + " is not UTF-8 text (line " + std::to_string(lineOf(bytes, *bad)) +
                                "); save it as UTF-8 and import it again. Nothing was imported");
    }
    const std::string option = optionOf(call);
    if (const int status = requireMonitoredOption(ctx, item, option); status != kSucceeded) return status;

    std::vector<std::size_t> lines;
    auto cards = stockCardsFromText(asStockBoxText(bytes), item, lines);
    for (StockCard& card : cards) card.option = option;
    if (cards.empty()) {
        ctx.out << fileName << " holds no cards; nothing was imported.\n";
        return kSucceeded;
    }
    // Sealed text (a backup's sealed file read back) is never a code.
    if (const auto sealed = sealedLookingCards(cards); !sealed.empty()) {
        ctx.err << "vartelo-cli: " << fileName << " holds sealed text, not card codes:\n";
        for (std::size_t index : sealed) ctx.err << "  line " << lines[index] << "\n";
        return failure(ctx, "nothing was imported");
    }
    StockImport result;
    {
        ProgressBar bar(ctx.err, ctx.progressBar, "Importing");
        // One transaction: the program sees all of the file's cards or none.
        result = importStockCards(ctx.store, cards,
                                  [&bar](std::size_t done, std::size_t total) { bar.update(done, total); });
    }
    if (result.outcome == StockImport::Outcome::Duplicates) {
        ctx.err << "vartelo-cli: " << fileName << " repeats cards of " << inQuotes(item) << ":\n";
        for (const auto& d : result.duplicates) {
            ctx.err << "  line " << lines[d.index] << " (card number " << listField(cards[d.index].cardNumber) << "): ";
            if (d.recordNumber > 0)
                ctx.err << "already in stock (record " << d.recordNumber << ")\n";
            else
                ctx.err << "same as line " << lines[d.earlierIndex] << "\n";
        }
        return failure(ctx, "nothing was imported");
    }
    if (result.outcome != StockImport::Outcome::Stored) {
        ctx.err << "vartelo-cli: nothing was imported\n";
        return tableFailure(ctx, tables::stockCards());
    }
    ctx.out << "Imported " << counted(static_cast<long long>(cards.size()), "card") << " for " << inQuotes(item)
            << ".\n";
    return kSucceeded;
}

int stockList(Context& ctx, const Call& call) {
    if (call.args.option && !call.args.item) return failure(ctx, "--option needs --item NAME");
    if (call.args.item) {
        if (const int status = requireMonitoredOption(ctx, *call.args.item, optionOf(call)); status != kSucceeded)
            return status;
    }
    if (call.args.option) {
        const auto cards = listStockCardsOfOption(ctx.store, *call.args.item, *call.args.option);
        if (!cards) return tableFailure(ctx, tables::stockCards());
        for (const auto& card : *cards) printCard(ctx, card);
        return kSucceeded;
    }
    // Without --item every card, those of names no longer monitored included:
    // they are the ones a seller looks for when stock seems to have gone missing.
    const auto cards = call.args.item ? listStockCards(ctx.store, *call.args.item) : listAllStockCards(ctx.store);
    if (!cards) return tableFailure(ctx, tables::stockCards());
    for (const auto& card : *cards) printCard(ctx, card);
    return kSucceeded;
}

}  // namespace vartelo::cli
