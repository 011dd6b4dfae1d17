#include "soak_run.h"

#include <httplib.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "soak/clear_text_scan.h"
#include "soak/world_parse.h"
#include "store/record_table_store.h"

namespace vartelo::soak {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSeller = "vartelo小店";
constexpr const char* kFiller = ".soak-filler";
constexpr const char* kAsideSuffix = ".soak-aside";
// Room enough for the tables and a rotated log; small enough to fill at once.
constexpr const char* kDataMountOptions = "size=48m,mode=0700";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

const char* plantName(Plant plant) {
    switch (plant) {
        case Plant::WrongBuyer:
            return "wrong-buyer";
        case Plant::RecordTwice:
            return "record-twice";
    }
    return "";
}

std::optional<Plant> parsePlant(const std::string& name) {
    for (Plant p : {Plant::WrongBuyer, Plant::RecordTwice}) {
        if (name == plantName(p)) return p;
    }
    return std::nullopt;
}

SoakRun::SoakRun(RunOptions options) : m_options(std::move(options)) {
    m_schedule = makeSchedule(m_options.soak);
    m_data = m_options.runDir / "data";
    m_transcript = m_options.runDir / "transcript.jsonl";
}

SoakRun::~SoakRun() {
    m_program.kill();
    m_messenger.kill();
    m_market.kill();
    if (m_mounted) ::umount2(m_data.c_str(), MNT_DETACH);
}

double SoakRun::elapsed() const {
    return std::chrono::duration<double>(Clock::now() - m_start).count();
}

void SoakRun::sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

std::string SoakRun::localNow() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string SoakRun::post(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    auto res = client.Post(path, body, "application/json");
    return res && res->status == 200 ? res->body : std::string();
}

std::string SoakRun::get(const std::string& path) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    auto res = client.Get(path);
    return res && res->status == 200 ? res->body : std::string();
}

int SoakRun::cli(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv{m_options.programs.cli.string(), "--data-dir", m_data.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, out, m_options.runDir / "vartelo-cli.err");
}

bool SoakRun::startMarket() {
    const fs::path out = m_options.runDir / "market-sim.out";
    if (!m_market.start({m_options.programs.marketSim.string(), "--port", "0", "--auto-login"}, out)) return false;
    for (int i = 0; i < 100 && m_port == 0; ++i) {
        sleepSeconds(0.1);
        std::istringstream first(readFile(out));
        first >> m_port;
    }
    return m_port != 0;
}

bool SoakRun::startMessenger(const std::string& openDelay) {
    std::vector<std::string> argv{m_options.programs.imSim.string(),
                                  "serve",
                                  "--transcript",
                                  m_transcript.string(),
                                  "--layout",
                                  "all",
                                  "--stamp"};
    if (!openDelay.empty()) {
        argv.push_back("--open-delay");
        argv.push_back(openDelay);
    }
    if (!m_messenger.start(argv, m_options.runDir / "im-sim.out")) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path socket = fs::path(runtime ? runtime : "/tmp") / "aliim.sock";
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        if (fs::is_socket(socket, ec) && m_messenger.running()) return true;
        sleepSeconds(0.05);
    }
    return false;
}

void SoakRun::stopMessenger(bool hard) {
    if (hard)
        m_messenger.kill();
    else
        m_messenger.stop(3);
}

void SoakRun::setClockOffset(const std::string& offset) {
    // Written whole and renamed, so that the program never reads half of it.
    const fs::path next = m_fakeTimeFile.string() + ".next";
    writeFile(next, offset + "\n");
    std::error_code ec;
    fs::rename(next, m_fakeTimeFile, ec);
}

bool SoakRun::startProgram() {
    ++m_report.programStarts;
    m_programWanted = true;
    std::vector<std::string> environment;
    if (!m_fakeTimeLibrary.empty()) {
        // Only the wall clock moves: timers and time-outs run on the
        // monotonic clock, which a moved wall clock does not touch either.
        environment = {"LD_PRELOAD=" + m_fakeTimeLibrary.string(), "FAKETIME_TIMESTAMP_FILE=" + m_fakeTimeFile.string(),
                       "FAKETIME_CACHE_DURATION=1", "FAKETIME_DONT_FAKE_MONOTONIC=1"};
    }
    return m_program.start({(m_options.runDir / "vartelo").string()},
                           m_options.runDir / ("vartelo-" + std::to_string(m_report.programStarts) + ".log"),
                           environment);
}

bool SoakRun::setUp() {
    std::error_code ec;
    fs::create_directories(m_data, ec);
    if (m_options.soak.faults.contains(FaultKind::DiskFull)) {
        if (::mount("tmpfs", m_data.c_str(), "tmpfs", 0, kDataMountOptions) == 0) {
            m_mounted = true;
        } else {
            m_report.faults[FaultKind::DiskFull].why =
                std::string("no small disk could be mounted on the data folder (") + std::strerror(errno) + ")";
        }
    }
    if (m_options.soak.faults.contains(FaultKind::ClockMoved)) {
        for (const char* candidate :
             {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
              "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1", "/usr/lib/faketime/libfaketimeMT.so.1"}) {
            if (fs::exists(candidate, ec)) m_fakeTimeLibrary = candidate;
        }
        if (m_fakeTimeLibrary.empty()) {
            m_report.faults[FaultKind::ClockMoved].why = "libfaketime is not installed (Debian package libfaketime)";
        } else {
            m_fakeTimeFile = m_options.runDir / "faketime.rc";
            setClockOffset("+0");
        }
    }
    fs::copy_file(m_options.programs.program, m_options.runDir / "vartelo", fs::copy_options::overwrite_existing, ec);
    if (ec) {
        m_report.setupFailure = "cannot copy the program: " + ec.message();
        return false;
    }
    for (const Item& item : m_schedule.items) {
        if (item.monitored && cli({"items", "add", item.name}) != 0) {
            m_report.setupFailure = "vartelo-cli items add failed";
            return false;
        }
    }
    for (const Event& e : m_schedule.initialStock) {
        if (!importCards(e)) {
            m_report.setupFailure = "the first stock import failed";
            return false;
        }
    }
    if (!startMarket()) {
        m_report.setupFailure = "market-sim did not start";
        return false;
    }
    if (!startMessenger("")) {
        m_report.setupFailure = "im-sim did not start";
        return false;
    }
    runCommand({m_options.programs.imSim.string(), "register"}, nullptr, m_options.runDir / "im-sim.out");
    const std::string market = "127.0.0.1:" + std::to_string(m_port);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::vector<std::vector<std::string>> settings{
        {"阿里旺旺名", "阿里旺旺名称", kSeller},
        {"市场", "登录主机", market},
        {"市场", "物流主机", market},
        {"市场", "评价主机", market},
        {"市场", "主站主机", market},
        {"市场", "登录页协议", "http"},
        {"旺旺", "窗口服务", (fs::path(runtime ? runtime : "/tmp") / "aliim.sock").string()},
        {"自动评价选项", "自动评价", m_options.rating ? "是" : ""},
    };
    for (const auto& s : settings) {
        if (cli({"settings", "set", s[0], s[1], s[2]}) != 0) {
            m_report.setupFailure = "vartelo-cli settings set failed";
            return false;
        }
    }
    return true;
}

bool SoakRun::importCards(const Event& e) {
    if (e.cards.empty()) return true;
    static int files = 0;
    const fs::path file = m_options.runDir / ("import-" + std::to_string(++files) + ".txt");
    std::string text;
    for (const CardCode& c : e.cards) text += c.secret + " " + c.number + "\n";  // "卡密 卡号"
    if (!writeFile(file, text)) return false;
    if (cli({"stock", "import", file.string(), "--item", e.item}) != 0) return false;
    for (const CardCode& c : e.cards) m_imported.push_back({e.item, c.number, c.secret});
    m_report.imported += static_cast<int>(e.cards.size());
    return true;
}

void SoakRun::retryImports() {
    std::vector<Event> failed;
    failed.swap(m_failedImports);
    for (const Event& e : failed) {
        if (!importCards(e)) m_failedImports.push_back(e);
    }
}

void SoakRun::addOrders(const Event& e) {
    json list = json::array();
    for (const OrderLine& o : e.orders) {
        list.push_back({{"orderNumber", o.orderNumber},
                        {"orderId", o.orderId},
                        {"itemTitle", o.itemTitle},
                        {"price", o.price},
                        {"quantity", std::to_string(o.quantity)},
                        {"buyerNick", o.buyerNick}});
        const bool monitored = std::any_of(m_schedule.items.begin(), m_schedule.items.end(),
                                           [&o](const Item& i) { return i.name == o.itemTitle && i.monitored; });
        if (!monitored) m_withheld[{o.orderNumber, o.orderId}] = Withheld::Unmonitored;
    }
    // The order numbers start a new checkout each: count them once.
    std::set<std::string> numbers;
    for (const OrderLine& o : e.orders) numbers.insert(o.orderNumber);
    m_report.checkouts += static_cast<int>(numbers.size());
    if (post("/__sim/orders", dump(list)).empty()) std::cerr << "soak: market-sim refused orders\n";
}

void SoakRun::begin(const Event& e) {
    FaultCount& count = m_report.faults[e.fault];
    auto skip = [&count](std::string why) {
        ++count.skipped;
        count.why = std::move(why);
    };
    switch (e.fault) {
        case FaultKind::Kill:
            // A kill while a table stands damaged could leave a journal that
            // belongs to the table moved aside: not a fault a seller meets.
            if (!m_tableAside.empty()) {
                Event later = e;
                later.at = elapsed() + 2;
                m_deferred.push_back(later);
                return;
            }
            m_program.kill();
            ++m_report.kills;
            m_restartAt = elapsed() + e.duration;
            break;
        case FaultKind::Outage503:
        case FaultKind::OutageHang:
            post("/__sim/outage", dump({{"seconds", std::max(1, static_cast<int>(e.duration))},
                                        {"mode", e.fault == FaultKind::Outage503 ? "status503" : "hang"}}));
            break;
        case FaultKind::SessionExpired:
            post("/__sim/expire-session", "{}");
            break;
        case FaultKind::ShipmentFail:
            post("/__sim/consign-failures", dump({{"count", e.parameter}, {"mode", "status500"}}));
            break;
        case FaultKind::ShipmentHang:
            post("/__sim/consign-failures", dump({{"count", 1}, {"mode", "hang"}}));
            break;
        case FaultKind::MessengerSlow:
        case FaultKind::MessengerNever:
            stopMessenger(false);
            startMessenger(e.fault == FaultKind::MessengerNever ? "never" : std::to_string(e.parameter));
            break;
        case FaultKind::MessengerKilled:
            stopMessenger(true);
            break;
        case FaultKind::DiskFull: {
            if (!m_mounted) return skip(count.why);
            struct statvfs space {};
            if (::statvfs(m_data.c_str(), &space) != 0) return skip("statvfs failed");
            const unsigned long long free = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
            std::ofstream filler(m_data / kFiller, std::ios::binary);
            const std::string block(1 << 16, '\0');
            for (unsigned long long written = 0; written < free && filler; written += block.size())
                filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            m_diskFullSince = localNow();
            break;
        }
        case FaultKind::TableDamaged: {
            const std::string name = damageableTables()[static_cast<std::size_t>(e.parameter)];
            std::error_code ec;
            if (fs::exists(m_data / (name + "-journal"), ec)) return skip("a transaction of the table was open");
            // The table itself moves aside (an open use keeps writing to it);
            // a damaged file takes its place, written beside it first.
            const fs::path table = m_data / name, aside = m_data / (name + kAsideSuffix),
                           damaged = m_data / (name + ".soak-damaged");
            std::string bytes = "SQLite format 3";
            bytes += '\0';
            std::mt19937 noise(static_cast<unsigned>(e.at * 1000));
            while (bytes.size() < 8192) bytes += static_cast<char>('!' + noise() % 90);
            if (!writeFile(damaged, bytes)) {
                fs::remove(damaged, ec);
                return skip("no room to write the damaged table");
            }
            fs::rename(table, aside, ec);
            if (ec) return skip("the table could not be moved aside");
            // Its log and the log's index go with it: left beside the damaged
            // file they would be read as that file's newest pages.
            for (const char* part : {"-wal", "-shm"})
                if (fs::exists(m_data / (name + part), ec))
                    fs::rename(m_data / (name + part), m_data / (name + part + kAsideSuffix), ec);
            fs::rename(damaged, table, ec);
            m_tableAside = name;
            break;
        }
        case FaultKind::ClockMoved:
            if (m_fakeTimeLibrary.empty()) return skip(count.why);
            setClockOffset(e.parameter < 0 ? "-1d" : "+1h");
            break;
    }
    ++count.done;
    if (e.duration > 0 && e.fault != FaultKind::Kill) m_active.push_back({elapsed() + e.duration, e});
}

void SoakRun::end(const Event& e) {
    switch (e.fault) {
        case FaultKind::ShipmentHang:
            // A hang no shipment met while it lasted must not fall on a later
            // one: disarmed first, then whatever hangs is let go.
            post("/__sim/consign-failures", dump({{"count", 0}, {"mode", "hang"}}));
            post("/__sim/release-hangs", "{}");
            break;
        case FaultKind::MessengerSlow:
        case FaultKind::MessengerNever:
            stopMessenger(false);
            startMessenger("");
            break;
        case FaultKind::MessengerKilled:
            startMessenger("");
            break;
        case FaultKind::DiskFull: {
            std::error_code ec;
            fs::remove(m_data / kFiller, ec);
            m_logGaps.push_back({m_diskFullSince, localNow()});
            break;
        }
        case FaultKind::ClockMoved:
            setClockOffset("+0");
            break;
        case FaultKind::TableDamaged: {
            std::error_code ec;
            for (const char* part : {"-wal", "-shm"}) {
                const fs::path kept = m_data / (m_tableAside + part + kAsideSuffix);
                if (fs::exists(kept, ec)) fs::rename(kept, m_data / (m_tableAside + part), ec);
            }
            fs::rename(m_data / (m_tableAside + kAsideSuffix), m_data / m_tableAside, ec);
            if (ec)
                std::cerr << "soak: the table " << m_tableAside << " could not be put back: " << ec.message() << '\n';
            m_tableAside.clear();
            break;
        }
        default:
            break;
    }
}

void SoakRun::endAll() {
    for (const Active& a : m_active) end(a.event);
    m_active.clear();
    post("/__sim/outage", dump({{"seconds", 0}}));
    post("/__sim/consign-failures", dump({{"count", 0}, {"mode", "status500"}}));
    post("/__sim/release-hangs", "{}");
    if (!m_messenger.running()) startMessenger("");
    if (m_restartAt) {
        m_restartAt.reset();
        startProgram();
    }
}

void SoakRun::watchProgram() {
    if (!m_programWanted || m_restartAt || m_program.running()) return;
    // It ended without being told: a crash, or an exit the seller did not ask for.
    m_report.crashes.push_back(std::to_string(static_cast<int>(elapsed())) + "s: the program ended (" +
                               m_program.ending() + "), see vartelo-" + std::to_string(m_report.programStarts) +
                               ".log");
    std::cout << "soak [" << static_cast<int>(elapsed()) << "s] the program ended by itself (" << m_program.ending()
              << "); starting it again\n";
    startProgram();
}

void SoakRun::progress(bool force) {
    const double now = elapsed();
    if (!force && now - m_lastProgress < 10) return;
    m_lastProgress = now;
    const std::vector<SubOrder> orders = parseSimOrders(get("/__sim/orders"));
    int shipped = 0;
    for (const SubOrder& o : orders) shipped += o.shipped ? 1 : 0;
    int faults = 0;
    for (const auto& [kind, count] : m_report.faults) faults += count.done;
    std::cout << "soak [" << static_cast<int>(now) << "s] checkouts " << m_report.checkouts << ", sub-orders "
              << orders.size() << ", shipped " << shipped << ", cards imported " << m_report.imported << ", faults "
              << faults << ", program starts " << m_report.programStarts << std::endl;
}

void SoakRun::play() {
    const double length = std::max(20.0, m_options.soak.minutes * 60);
    std::size_t next = 0;
    double lastRetry = 0;
    while (elapsed() < length) {
        const double now = elapsed();
        while (next < m_schedule.events.size() && m_schedule.events[next].at <= now) {
            const Event& e = m_schedule.events[next++];
            switch (e.type) {
                case Event::Type::Orders:
                    addOrders(e);
                    break;
                case Event::Type::Stock:
                    if (!importCards(e)) m_failedImports.push_back(e);
                    break;
                case Event::Type::Fault:
                    begin(e);
                    break;
            }
        }
        std::vector<Event> deferred;
        deferred.swap(m_deferred);
        for (const Event& e : deferred) {
            if (e.at <= now)
                begin(e);
            else
                m_deferred.push_back(e);
        }
        for (std::size_t i = 0; i < m_active.size();) {
            if (m_active[i].endsAt <= now) {
                end(m_active[i].event);
                m_active.erase(m_active.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (m_restartAt && *m_restartAt <= now) {
            m_restartAt.reset();
            startProgram();
        }
        if (!m_failedImports.empty() && now - lastRetry > 5) {
            lastRetry = now;
            retryImports();
        }
        watchProgram();
        progress();
        sleepSeconds(0.1);
    }
}

void SoakRun::settle() {
    std::cout << "soak [" << static_cast<int>(elapsed()) << "s] the schedule is over: every fault ends, the stock is "
              << "refilled, waiting for the program to finish" << std::endl;
    endAll();
    for (int tries = 0; tries < 20 && !m_failedImports.empty(); ++tries) {
        retryImports();
        if (!m_failedImports.empty()) sleepSeconds(1);
    }
    for (const Event& e : m_schedule.finalStock) {
        if (!importCards(e)) std::cerr << "soak: the last stock import failed for " << e.item << '\n';
    }
    const double settleStart = elapsed();
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    long long doneAtMs = 0;
    while (elapsed() - settleStart < m_options.settleSeconds) {
        watchProgram();
        progress();
        if (doneAtMs == 0) {
            bool all = true;
            for (const SubOrder& o : parseSimOrders(get("/__sim/orders"))) {
                if (!o.shipped && !m_withheld.contains({o.orderNumber, o.orderId})) all = false;
            }
            if (all) doneAtMs = nowMs();
        } else {
            // Two passes over the settled list, so that every problem whose
            // cause has ended had its pass to clear.
            int passes = 0;
            for (const json& r : json::parse(get("/__sim/requests"), nullptr, false)) {
                if (r.is_object() && r.value("path", "") == "/user/order_list_new.htm" && r.value("at", 0LL) > doneAtMs)
                    ++passes;
            }
            if (passes >= 2) break;
        }
        sleepSeconds(1);
    }
    // The last pass's lines reach the log file from its writer thread.
    sleepSeconds(1);
    progress(true);
}

World SoakRun::observe() {
    World world;
    world.orders = parseSimOrders(get("/__sim/orders"));
    world.withheld = m_withheld;
    world.shipments = parseShipmentRequests(get("/__sim/requests"));
    world.ratedTrades = parseRatedTrades(get("/__sim/ratings"));
    world.ratingOn = m_options.rating;
    world.messages = parseTranscript(readFile(m_transcript));
    std::string records, stock;
    cli({"records", "list"}, &records);
    cli({"stock", "list"}, &stock);
    writeFile(m_options.runDir / "records.tsv", records);
    writeFile(m_options.runDir / "stock.tsv", stock);
    world.records = parseRecordsList(records);
    world.stock = parseStockList(stock);
    world.imported = m_imported;
    for (const char* name : {"vartelo.2.log", "vartelo.1.log", "vartelo.log"}) {
        for (std::string& line : splitLines(readFile(m_data / "log" / name))) world.eventLog.push_back(std::move(line));
    }
    world.logGaps = m_logGaps;
    std::vector<std::string> codes;
    for (const Card& c : m_imported) {
        codes.push_back(c.cardNumber);
        codes.push_back(c.cardSecret);
    }
    world.clearText = findCodesInClear(m_data, codes);
    writeFile(m_options.runDir / "orders.json", get("/__sim/orders"));
    writeFile(m_options.runDir / "requests.json", get("/__sim/requests"));
    writeFile(m_options.runDir / "ratings.json", get("/__sim/ratings"));
    return world;
}

// The planted faults change what the world saw after the program stopped,
// as a program that broke its promise would have left it.
void SoakRun::plant() {
    if (m_options.plants.contains(Plant::WrongBuyer)) {
        std::string records;
        cli({"records", "list"}, &records);
        const std::vector<RecordRow> rows = parseRecordsList(records);
        if (!rows.empty()) {
            const RecordRow& r = rows.front();
            const std::string text = "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆\r\n" + r.itemName + "\r\n\r\n卡号：" + r.cardNumber +
                                     " 卡密：" + r.cardSecret + "\r\n";
            std::ofstream out(m_transcript, std::ios::app | std::ios::binary);
            out << dump({{"seller", kSeller},
                         {"buyer", r.buyerNick + "的邻居"},
                         {"text", text},
                         {"window", "workbench"},
                         {"at", 0}})
                << '\n';
        }
    }
    if (m_options.plants.contains(Plant::RecordTwice)) {
        const TableSpec& spec = tables::deliveredCards();
        std::string columns;
        for (const std::string& f : spec.fields) columns += (columns.empty() ? "\"" : ", \"") + f + "\"";
        const std::string sql = "INSERT INTO records(" + columns + ") SELECT " + columns +
                                " FROM records WHERE deleted = 0 ORDER BY seq LIMIT 1";
        sqlite3* db = nullptr;
        if (sqlite3_open((m_data / spec.fileName).c_str(), &db) == SQLITE_OK)
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

RunReport SoakRun::run() {
    m_start = Clock::now();
    {
        std::ofstream schedule(m_options.runDir / "schedule.txt");
        schedule << "seed " << m_options.soak.seed << ", orders " << m_options.soak.orders << ", minutes "
                 << m_options.soak.minutes << "\n";
        for (const Event& e : m_schedule.initialStock) schedule << "start " << describe(e) << '\n';
        for (const Event& e : m_schedule.events) schedule << describe(e) << '\n';
        for (const Event& e : m_schedule.finalStock) schedule << "end " << describe(e) << '\n';
    }
    if (!setUp() || !startProgram()) {
        if (m_report.setupFailure.empty()) m_report.setupFailure = "the program could not be started";
        return m_report;
    }
    play();
    settle();
    m_programWanted = false;
    m_program.stop(5);
    plant();
    const World world = observe();
    m_report.outcome = checkPromises(world);
    m_report.seconds = elapsed();
    if (m_mounted) {
        // The data folder outlives the small disk it ran on, for a failing run's folder.
        std::error_code ec;
        const fs::path copy = m_options.runDir / "data.kept";
        fs::copy(m_data, copy, fs::copy_options::recursive, ec);
        ::umount2(m_data.c_str(), MNT_DETACH);
        m_mounted = false;
        fs::remove_all(m_data, ec);
        fs::rename(copy, m_data, ec);
    }
    return m_report;
}

}  // namespace vartelo::soak
