// items list | add | remove, and the checks every command shares.

#include <cstring>
#include <fstream>
#include <system_error>

#include "commands.h"
#include "store/tables.h"
#include "store/utf8_path.h"

namespace vartelo::cli {

namespace {

bool isSqliteFile(const std::filesystem::path& file) {
    static constexpr char kMagic[] = "SQLite format 3";  // 16 bytes with its terminator
    char header[sizeof kMagic] = {};
    std::ifstream in(file, std::ios::binary);
    return in.read(header, sizeof header) && std::memcmp(header, kMagic, sizeof kMagic) == 0;
}

}  // namespace

int failure(Context& ctx, const std::string& message) {
    ctx.err << "vartelo-cli: " << message << '\n';
    return kFailed;
}

int tableFailure(Context& ctx, const TableSpec& table) {
    const auto path = ctx.store.pathOf(table);
    std::error_code ec;
    std::string reason;
    if (!std::filesystem::is_directory(ctx.dataDir, ec)) {
        reason = "the data directory cannot be created";
    } else if (std::filesystem::file_size(path, ec) > 0 && !ec && !isSqliteFile(path)) {
        reason = "the file is not one of the program's tables; it was left as it is";
    } else {
        reason =
            "the file cannot be read or written, is not one of the program's tables, "
            "or another program kept it locked for too long";
    }
    return failure(ctx, "cannot use " + utf8OfPath(path) + ": " + reason);
}

std::string inQuotes(std::string_view name) {
    return "'" + std::string(name) + "'";
}

std::string counted(long long n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

int requireMonitoredItem(Context& ctx, const std::string& name) {
    const auto items = loadMonitoredItems(ctx.store);
    if (!items) return tableFailure(ctx, tables::monitoredItems());
    for (const auto& item : *items)
        if (item.name == name) return kSucceeded;
    return failure(
        ctx, inQuotes(name) + " is not a monitored item (names must match exactly; see 'vartelo-cli items list')");
}

int requireMonitoredOption(Context& ctx, const std::string& name, const std::string& option) {
    if (option.empty()) return requireMonitoredItem(ctx, name);
    const auto items = loadMonitoredItems(ctx.store);
    if (!items) return tableFailure(ctx, tables::monitoredItems());
    for (const auto& item : *items)
        if (item.name == name && item.option == option) return kSucceeded;
    return failure(ctx, inQuotes(name) + " has no monitored option " + inQuotes(option) +
                            " (options must match exactly; see 'vartelo-cli items list')");
}

std::string optionOf(const Call& call) {
    return call.args.option.value_or(std::string());
}

int itemsList(Context& ctx, const Call&) {
    const auto items = loadMonitoredItems(ctx.store);
    if (!items) return tableFailure(ctx, tables::monitoredItems());
    for (const auto& item : *items) {
        const auto cards = countStockCardsOfOption(ctx.store, item.name, item.option);
        if (!cards) return tableFailure(ctx, tables::stockCards());
        ctx.out << item.name << '\t' << *cards;
        if (!item.option.empty()) ctx.out << '\t' << item.option;
        ctx.out << '\n';
    }
    return kSucceeded;
}

int itemsAdd(Context& ctx, const Call& call) {
    const std::string& name = call.operands[0];
    // The page's one-line box cannot hold a line break either; such a name
    // would never match an order and would break every listing.
    if (name.find_first_of("\r\n") != std::string::npos) return failure(ctx, "an item name cannot hold a line break");
    const std::string option = optionOf(call);
    if (option.find_first_of("\r\n") != std::string::npos) return failure(ctx, "an option cannot hold a line break");
    const auto items = loadMonitoredItems(ctx.store);
    if (!items) return tableFailure(ctx, tables::monitoredItems());
    for (const auto& item : *items) {
        if (item.name != name || item.option != option) continue;
        if (option.empty()) return failure(ctx, inQuotes(name) + " is already a monitored item");
        return failure(ctx, inQuotes(name) + " option " + inQuotes(option) + " is already a monitored item");
    }
    if (!addMonitoredItem(ctx.store, name, option)) return tableFailure(ctx, tables::monitoredItems());
    ctx.out << "Added item " << inQuotes(name);
    if (!option.empty()) ctx.out << " option " << inQuotes(option);
    ctx.out << ".\n";
    return kSucceeded;
}

int itemsRemove(Context& ctx, const Call& call) {
    const std::string& name = call.operands[0];
    const auto items = loadMonitoredItems(ctx.store);
    if (!items) return tableFailure(ctx, tables::monitoredItems());
    std::vector<std::pair<long long, std::string>> rows;
    for (std::size_t i = 0; i < items->size(); ++i)
        if ((*items)[i].name == name) rows.emplace_back(static_cast<long long>(i) + 1, name);
    if (rows.empty()) return failure(ctx, inQuotes(name) + " is not a monitored item");
    const auto cards = countStockCards(ctx.store, name);
    if (!cards) return tableFailure(ctx, tables::stockCards());
    if (!removeMonitoredItems(ctx.store, rows)) {
        // The item goes first, its cards after: tell which of the two failed.
        if (!isItemMonitored(ctx.store, name) && loadMonitoredItems(ctx.store)) {
            ctx.err << "vartelo-cli: removed item " << inQuotes(name) << " but not its cards in stock\n";
            return tableFailure(ctx, tables::stockCards());
        }
        return tableFailure(ctx, tables::monitoredItems());
    }
    // The removal goes by position and checks the name there, so an item list
    // changed by the program in between leaves the item in place: say so.
    if (isItemMonitored(ctx.store, name))
        return failure(ctx, "the item list changed meanwhile; " + inQuotes(name) + " was not removed, try again");
    ctx.out << "Removed item " << inQuotes(name) << " and its " << counted(*cards, "card") << " in stock.\n";
    return kSucceeded;
}

}  // namespace vartelo::cli
