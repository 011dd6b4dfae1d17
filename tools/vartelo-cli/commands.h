#pragma once
// The commands of vartelo-cli. Each returns the process's exit status and
// writes its result to out, its complaints to err.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "store/record_table_store.h"
#include "store/secret_store.h"

namespace vartelo::cli {

enum ExitStatus : int {
    kSucceeded = 0,
    kFailed = 1,  // a file, a table or an item was not as needed
    kWrongUsage = 2,
};

struct Context {
    std::filesystem::path dataDir;
    RecordTableStore& store;
    std::ostream& out;
    std::ostream& err;
    bool progressBar = false;
    SecretStore* secrets = nullptr;
    std::istream* in = nullptr;
};

// The words after the command's own, and the options.
struct Call {
    const std::vector<std::string>& operands;
    const Arguments& args;
};

int failure(Context& ctx, const std::string& message);
// A table the store could not use, with the most likely reason.
int tableFailure(Context& ctx, const TableSpec& table);
std::string inQuotes(std::string_view name);
// "1 card", "3 cards"
std::string counted(long long n, std::string_view noun);
// kSucceeded when `name` is a monitored item; else the failure, reported.
int requireMonitoredItem(Context& ctx, const std::string& name);
// The same for the item of one option of a title ("" for the plain item).
int requireMonitoredOption(Context& ctx, const std::string& name, const std::string& option);
// The option a command names with --option, "" without one.
std::string optionOf(const Call& call);

int itemsList(Context& ctx, const Call& call);
int itemsAdd(Context& ctx, const Call& call);
int itemsRemove(Context& ctx, const Call& call);
int itemsSetTemplate(Context& ctx, const std::string& name, const std::string& option, const std::string& text);
int stockImport(Context& ctx, const Call& call);
int stockList(Context& ctx, const Call& call);
int recordsList(Context& ctx, const Call& call);
int recordsExport(Context& ctx, const Call& call);
int settingsGet(Context& ctx, const Call& call);
int settingsSet(Context& ctx, const Call& call);
int keyRestore(Context& ctx, const Call& call);
int itemsSet(Context& ctx, const Call& call);
int heldList(Context& ctx, const Call& call);
int heldRelease(Context& ctx, const Call& call);
int heldRefuse(Context& ctx, const Call& call);
int blacklistList(Context& ctx, const Call& call);
int blacklistAdd(Context& ctx, const Call& call);
int blacklistRemove(Context& ctx, const Call& call);

}  // namespace vartelo::cli
