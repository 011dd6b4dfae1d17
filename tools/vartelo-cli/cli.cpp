#include "cli.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "arguments.h"
#include "commands.h"
#include "data_dir.h"
#include "seal/card_key_setup.h"
#include "store/utf8_path.h"

namespace vartelo::cli {

namespace {

enum OptionBit : unsigned { kItemOption = 1, kCsvOption = 2, kExactOption = 4, kReplaceOption = 8, kOptionOption = 16 };

struct Command {
    std::string_view group;
    std::string_view name;
    std::vector<std::string_view> operands;  // their names, for the messages
    std::vector<std::string_view> optionalOperands;  // after the others, each may be left out
    unsigned allowed = 0;
    unsigned required = 0;
    // Only commands that can start a fresh data directory create a missing
    // one; the others refuse it rather than leave empty tables at a mistyped path.
    bool createsDataDir = false;
    // Settings and the key's own restore run without the stock key; every
    // other command reaches the card tables and fetches it first.
    bool withoutCardKey = false;
    std::string_view synopsis;
    std::string_view summary;
    std::string_view details;
    int (*run)(Context&, const Call&) = nullptr;
};

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {.group = "items",
         .name = "list",
         .synopsis = "items list",
         .summary = "list the monitored items and their cards in stock",
         .details = "Prints one line per monitored item, in table order: the item's name, a tab, and the\n"
                    "number of its cards in stock; an item that sells one option (规格) of its listing\n"
                    "adds a tab and that option.\n",
         .run = itemsList},
        {.group = "items",
         .name = "add",
         .operands = {"NAME"},
         .allowed = kOptionOption,
         .createsDataDir = true,
         .synopsis = "items add NAME [--option TEXT]",
         .summary = "add a monitored item",
         .details = "Adds NAME to the monitored items, with an empty note, purchase limit 0 and cards\n"
                    "needed. NAME must equal the item's title in the shop exactly: case and spaces count,\n"
                    "a trailing space makes another item. A name that is already monitored, or one\n"
                    "holding a line break (no shop title does), is refused.\n"
                    "With --option, the item sells only that option (规格) of the listing NAME: orders\n"
                    "whose block shows exactly TEXT take its own cards. Several options of one title\n"
                    "are several items; the item without --option takes the title's other options.\n",
         .run = itemsAdd},
        {.group = "items",
         .name = "remove",
         .operands = {"NAME"},
         .synopsis = "items remove NAME",
         .summary = "remove a monitored item and its cards",
         .details = "Removes the monitored item NAME together with every card in stock filed under it.\n"
                    "Delivery records are kept.\n",
         .run = itemsRemove},
        {.group = "stock",
         .name = "import",
         .operands = {"FILE"},
         .allowed = kItemOption | kOptionOption,
         .required = kItemOption,
         .synopsis = "stock import FILE --item NAME [--option TEXT]",
         .summary = "add the cards of FILE to an item's stock",
         .details = "Adds the cards of FILE (UTF-8 text) to the stock of the monitored item NAME, read as\n"
                    "the stock page reads its import box: one card per line, \"卡密 卡号\", the secret\n"
                    "first. Lines may end with CR LF, LF or CR. Words end at every half-width space: a\n"
                    "line of one word gets the card number \"0\", two spaces in a row give an empty\n"
                    "word, a space at the end of a line adds no word, words after the second are ignored.\n"
                    "Empty lines add no card. A leading byte order mark is dropped; a file that is not\n"
                    "UTF-8 (GBK, UTF-16) is refused.\n"
                    "All cards are added in one transaction: the program sees the whole file or nothing.\n"
                    "On a terminal a progress bar runs on standard error.\n",
         .run = stockImport},
        {.group = "stock",
         .name = "list",
         .allowed = kItemOption | kOptionOption,
         .synopsis = "stock list [--item NAME] [--option TEXT]",
         .summary = "list the cards in stock",
         .details = "Prints one line per card in stock, in table order (the order of delivery): the\n"
                    "record number (Sqlid), the item's name, the card number and the card secret,\n"
                    "separated by tabs. With --item, only the cards of that monitored item.\n"
                    "Control characters inside a field are escaped as in 'records list'.\n",
         .run = stockList},
        {.group = "records",
         .name = "list",
         .synopsis = "records list",
         .summary = "list the delivered cards",
         .details = "Prints one line per delivered card, in table order, the eight fields separated by\n"
                    "tabs: 宝贝名称 订单编号 买家旺旺 购买数量 已发卡号 已发卡密 已发备注 发货时间.\n"
                    "Control characters inside a field are escaped, so that every line is one record:\n"
                    "a backslash prints as \\\\, tab as \\t, line feed as \\n, carriage return as \\r, and any\n"
                    "other byte below 0x20 or 0x7F as \\xHH. Other bytes, Chinese included, print as stored.\n",
         .run = recordsList},
        {.group = "records",
         .name = "export",
         .allowed = kCsvOption | kExactOption,
         .required = kCsvOption,
         .synopsis = "records export --csv FILE [--exact]",
         .summary = "write the delivered cards to a CSV file",
         .details = "Writes every delivery record to FILE as CSV (RFC 4180, CR LF line ends) in UTF-8\n"
                    "with a byte order mark, so that spreadsheet programs show the Chinese correctly.\n"
                    "The first line names the eight fields. FILE is replaced only once the new file is\n"
                    "complete; a failure leaves it as it was.\n"
                    "A cell starting with =, +, -, @, tab or carriage return would run as a formula in a\n"
                    "spreadsheet (buyer nicks come from outside); it is written with a leading apostrophe,\n"
                    "which spreadsheets do not show. --exact writes every cell byte for byte instead.\n"
                    "A card whose sealed value does not open (changed by hand, damaged) is written as\n"
                    "【卡密无法解密】; the file is still written, but the command names those records and\n"
                    "exits with status 1.\n",
         .run = recordsExport},
        {.group = "settings",
         .name = "get",
         .operands = {"SECTION", "KEY"},
         .withoutCardKey = true,
         .synopsis = "settings get SECTION KEY",
         .summary = "print a value of the settings file",
         .details = "Prints the value of KEY in [SECTION] of 设置保存文件.ini; an empty line when the file,\n"
                    "the section or the key is missing (the program then uses its default).\n"
                    "Example: vartelo-cli settings get 阿里旺旺名 阿里旺旺名称\n",
         .run = settingsGet},
        {.group = "settings",
         .name = "set",
         .operands = {"SECTION", "KEY", "VALUE"},
         .createsDataDir = true,
         .withoutCardKey = true,
         .synopsis = "settings set SECTION KEY VALUE",
         .summary = "change a value of the settings file",
         .details = "Sets KEY in [SECTION] of 设置保存文件.ini to VALUE, creating the file, the section and\n"
                    "the key as needed and keeping everything else. Spaces around VALUE are not kept.\n"
                    "Example: vartelo-cli settings set 市场 物流主机 127.0.0.1:18080\n",
         .run = settingsSet},
        {.group = "key",
         .name = "restore",
         .allowed = kReplaceOption,
         .withoutCardKey = true,
         .synopsis = "key restore [--replace]",
         .summary = "take the stock key's recovery text on a new computer",
         .details = "Reads a recovery key (as shown by 导出恢复密钥 in the program, 56 characters in groups;\n"
                    "dashes, spaces and case do not matter) from standard input, checks it against the\n"
                    "sealed card tables of the data directory and keeps it in this computer's credential\n"
                    "store, so that the program and vartelo-cli can open the card codes again. Plain card\n"
                    "tables are sealed with it. A text that fails its checksum or is not the key the\n"
                    "tables were sealed with changes nothing.\n"
                    "Each data directory has a key of its own, kept under its own name in the credential\n"
                    "store. An entry that already holds another key is not replaced unless --replace is\n"
                    "given: the key it holds is then gone from this computer.\n",
         .run = keyRestore},
        {.group = "items",
         .name = "set",
         .operands = {"NAME", "KEY", "VALUE"},
         .allowed = kOptionOption,
         .synopsis = "items set NAME KEY VALUE [--option TEXT]",
         .summary = "change a setting of a monitored item",
         .details = "Sets KEY of the monitored item NAME (of its option TEXT with --option) to VALUE. Keys:\n"
                    "  限拍数量  pieces one order may take before it is held for the seller: a whole\n"
                    "            number; 0 or an empty VALUE means no limit\n"
                    "  最低单价  the lowest price per piece in yuan, up to two decimals (9.90); an order\n"
                    "            below it, or one whose price the page did not show, is held; empty: none\n"
                    "  库存预警  the low-stock threshold in cards; empty: the settings' default\n"
                    "  发货模板  the text the buyer gets. Placeholders: {宝贝名称} {规格} {订单编号}\n"
                    "            {买家旺旺} {购买数量} {卡密} {宝贝备注}; {卡密} (the card lines) must be\n"
                    "            there once. Empty: the house text. \\n in VALUE is a line break\n"
                    "A value the key does not accept changes nothing and says what is allowed.\n",
         .run = itemsSet},
        {.group = "held",
         .name = "list",
         .synopsis = "held list",
         .summary = "list the orders held for the seller's decision",
         .details = "Prints one line per held sub-order that waits for a decision, oldest first, the\n"
                    "fields separated by tabs: 订单编号, order id, 买家旺旺, 宝贝名称, 购买数量, the amount\n"
                    "in yuan, and the reasons it is held (超过限拍数量, 低于最低单价, 黑名单买家,\n"
                    "买家申请退款) joined by 、. Fields are escaped as in 'records list'.\n",
         .run = heldList},
        {.group = "held",
         .name = "release",
         .operands = {"ORDER_NUMBER"},
         .optionalOperands = {"ORDER_ID"},
         .synopsis = "held release ORDER_NUMBER [ORDER_ID]",
         .summary = "deliver a held order at the program's next pass",
         .details = "Releases the held sub-order ORDER_ID of ORDER_NUMBER, or every held sub-order of\n"
                    "ORDER_NUMBER without ORDER_ID. The running program delivers it at its next pass\n"
                    "through the normal path: its cards are taken then, once, for its own buyer.\n"
                    "An order that is not held for a decision is an error.\n",
         .run = heldRelease},
        {.group = "held",
         .name = "refuse",
         .operands = {"ORDER_NUMBER"},
         .optionalOperands = {"ORDER_ID"},
         .synopsis = "held refuse ORDER_NUMBER [ORDER_ID]",
         .summary = "never deliver a held order",
         .details = "Refuses the held sub-order ORDER_ID of ORDER_NUMBER, or every held sub-order of\n"
                    "ORDER_NUMBER without ORDER_ID: the program never delivers it. Refund or handle it\n"
                    "on the marketplace. An order that is not held for a decision is an error.\n",
         .run = heldRefuse},
        {.group = "blacklist",
         .name = "list",
         .synopsis = "blacklist list",
         .summary = "list the buyer blacklist",
         .details = "Prints the nicks of the buyer blacklist (买家黑名单), one per line, escaped as in\n"
                    "'records list'. Orders of these buyers are held for the seller's decision.\n",
         .run = blacklistList},
        {.group = "blacklist",
         .name = "add",
         .operands = {"NICK"},
         .synopsis = "blacklist add NICK",
         .summary = "hold every order of a buyer",
         .details = "Adds NICK to the buyer blacklist. Nicks are compared byte for byte: another case\n"
                    "or a trailing space is another buyer.\n",
         .run = blacklistAdd},
        {.group = "blacklist",
         .name = "remove",
         .operands = {"NICK"},
         .synopsis = "blacklist remove NICK",
         .summary = "take a buyer off the blacklist",
         .details = "Removes NICK (exactly as listed) from the buyer blacklist. A nick that is not on\n"
                    "it is an error.\n",
         .run = blacklistRemove},
    };
    return list;
}

constexpr std::string_view kCommonHelp =
    "Options:\n"
    "  --data-dir DIR  the data directory holding the tables and 设置保存文件.ini\n"
    "  -h, --help      show help; 'vartelo-cli COMMAND --help' for one command\n"
    "  --              end of options: every later argument is a plain word\n"
    "\n"
    "The default data directory is the program's own: \"data\" beside the vartelo executable.\n"
    "When vartelo-cli runs from a build tree (it sits in tools/vartelo-cli/ and the directory\n"
    "two levels up holds vartelo), that is <two levels up>/data; otherwise it is \"data\" beside\n"
    "vartelo-cli itself. Only 'items add' and 'settings set' create a missing data directory;\n"
    "the other commands refuse one.\n"
    "\n"
    "Item names are compared exactly, byte for byte. vartelo-cli may run while the program\n"
    "runs on the same data directory: each command waits for the program's table use to end.\n"
    "\n"
    "Exit status: 0 done, 1 failed (a file, a table or an item), 2 wrong usage.\n";

void printMainHelp(std::ostream& out) {
    out << "Usage: vartelo-cli [--data-dir DIR] COMMAND [ARGUMENTS]\n"
           "\n"
           "The Vartelo program's store from the command line: monitored items, card stock,\n"
           "delivery records and settings.\n"
           "\n"
           "Commands:\n";
    for (const auto& c : commands()) {
        std::string synopsis(c.synopsis);
        synopsis.resize(std::max<std::size_t>(synopsis.size() + 2, 33), ' ');
        out << "  " << synopsis << c.summary << '\n';
    }
    out << '\n' << kCommonHelp;
}

void printGroupHelp(std::ostream& out, std::string_view group) {
    out << "Usage: vartelo-cli [--data-dir DIR] " << group << " COMMAND\n\nCommands:\n";
    for (const auto& c : commands()) {
        if (c.group != group) continue;
        std::string synopsis(c.synopsis);
        synopsis.resize(std::max<std::size_t>(synopsis.size() + 2, 33), ' ');
        out << "  " << synopsis << c.summary << '\n';
    }
    out << "\nRun 'vartelo-cli " << group << " COMMAND --help' for one command.\n";
}

void printCommandHelp(std::ostream& out, const Command& c) {
    out << "Usage: vartelo-cli [--data-dir DIR] " << c.synopsis << "\n\n" << c.details << '\n' << kCommonHelp;
}

bool isGroup(std::string_view word) {
    for (const auto& c : commands())
        if (c.group == word) return true;
    return false;
}

int wrongUsage(std::ostream& err, const std::string& message, std::string_view helpFor) {
    err << "vartelo-cli: " << message << "\nTry 'vartelo-cli " << helpFor << (helpFor.empty() ? "" : " ")
        << "--help'.\n";
    return kWrongUsage;
}

// Options a command does not take are refused rather than ignored: a stray
// --item on a command that would then act on everything is a mistake.
int checkOptions(std::ostream& err, const Command& c, const Arguments& args, const std::string& helpFor) {
    const struct {
        unsigned bit;
        bool given;
        const char* text;
    } options[] = {{kItemOption, args.item.has_value(), "--item NAME"},
                   {kCsvOption, args.csv.has_value(), "--csv FILE"},
                   {kExactOption, args.exact, "--exact"},
                   {kReplaceOption, args.replace, "--replace"},
                   {kOptionOption, args.option.has_value(), "--option TEXT"}};
    for (const auto& o : options) {
        if (o.given && !(c.allowed & o.bit)) return wrongUsage(err, helpFor + " takes no option " + o.text, helpFor);
        if (!o.given && (c.required & o.bit)) return wrongUsage(err, helpFor + " needs " + o.text, helpFor);
    }
    return kSucceeded;
}

}  // namespace

int run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err, const Environment& env) {
    Arguments args;
    std::string error;
    if (!parseArguments(argv, args, error)) return wrongUsage(err, error, "");

    // An empty directory name would put the tables in whatever the current directory is.
    if (args.dataDir && args.dataDir->empty()) return wrongUsage(err, "--data-dir needs a directory", "");

    const auto& words = args.words;
    if (words.empty()) {
        if (args.help) {
            printMainHelp(out);
            return kSucceeded;
        }
        printMainHelp(err);
        return kWrongUsage;
    }
    const std::string& group = words[0];
    if (!isGroup(group)) return wrongUsage(err, "unknown command " + inQuotes(group), "");
    if (words.size() < 2) {
        if (args.help) {
            printGroupHelp(out, group);
            return kSucceeded;
        }
        return wrongUsage(err, group + " needs a command", group);
    }
    const Command* command = nullptr;
    for (const auto& c : commands())
        if (c.group == group && c.name == words[1]) command = &c;
    if (command == nullptr) return wrongUsage(err, "unknown command " + inQuotes(group + " " + words[1]), group);
    const std::string helpFor = group + " " + words[1];
    if (args.help) {
        printCommandHelp(out, *command);
        return kSucceeded;
    }

    const std::vector<std::string> operands(words.begin() + 2, words.end());
    if (operands.size() < command->operands.size())
        return wrongUsage(err, helpFor + ": missing " + std::string(command->operands[operands.size()]), helpFor);
    const std::size_t most = command->operands.size() + command->optionalOperands.size();
    if (operands.size() > most)
        return wrongUsage(err, helpFor + ": unexpected argument " + inQuotes(operands[most]), helpFor);
    if (const int status = checkOptions(err, *command, args, helpFor); status != kSucceeded) return status;

    const std::filesystem::path dataDir = args.dataDir ? pathFromUtf8(*args.dataDir) : defaultDataDir(env.executable);
    std::error_code ec;
    if (!command->createsDataDir && !std::filesystem::is_directory(dataDir, ec)) {
        err << "vartelo-cli: no data directory at " << utf8OfPath(dataDir)
            << " (give the right one with --data-dir DIR)\n";
        return kFailed;
    }
    RecordTableStore store(dataDir);
    Context ctx{dataDir, store, out, err, env.stderrIsTerminal, env.secrets, env.in};
    if (!command->withoutCardKey && env.secrets) {
        // Never a new key here: one made without its recovery text shown to
        // anyone would lock the seller out. The program makes it.
        const CardKeyStart start = startCardKey(store, *env.secrets, false);
        if (start.mode == CardKeyMode::Locked) return failure(ctx, start.notice);
        // Plain tables without a reachable store are the program's to report;
        // a table the key could not seal, or a damaged one, is worth a line.
        if (start.mode == CardKeyMode::Sealed && !start.notice.empty()) err << "vartelo-cli: " << start.notice << '\n';
    }
    return command->run(ctx, Call{operands, args});
}

}  // namespace vartelo::cli
