/*
 * Builds a soak schedule from the options; with one standard library the same seed gives the same
 * items, checkouts, stock imports and faults. makeSchedule draws checkouts at random times and
 * tallies the demand for monitored items, then plans stock that starts short, is refilled during
 * the run and is topped up at the end. Faults of each enabled kind are laid into slots along their
 * line, so one part never has two faults at once. All timed events are finally sorted by time, and
 * describe renders one event as a line of text.
 */
#include "soak/schedule.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "store/record_table_store.h"

namespace vartelo::soak {

namespace {

struct FaultInfo {
    FaultKind kind;
    const char* name;
    int line;          // faults of one line never overlap (they act on the same part)
    double perMinute;  // how often, in the long form
    double shortest;   // seconds
    double longest;
};

// The lines: 0 the program, 1 the pending list and session, 2 shipments,
// 3 the messenger client, 4 the data folder, 5 the clock.
const std::vector<FaultInfo>& faultTable() {
    // Kinds whose shortest and longest are both 0 get a zero duration.
    static const std::vector<FaultInfo> table{
        {FaultKind::Kill, "kill", 0, 0.6, 1, 4},
        {FaultKind::Outage503, "outage-503", 1, 0.5, 10, 45},
        {FaultKind::OutageHang, "outage-hang", 1, 0.4, 10, 40},
        {FaultKind::SessionExpired, "session", 1, 0.5, 0, 0},
        {FaultKind::ShipmentFail, "ship-fail", 2, 0.6, 0, 0},
        {FaultKind::ShipmentHang, "ship-hang", 2, 0.4, 5, 30},
        {FaultKind::MessengerSlow, "im-slow", 3, 0.5, 15, 60},
        {FaultKind::MessengerKilled, "im-kill", 3, 0.4, 5, 40},
        {FaultKind::MessengerNever, "im-never", 3, 0.3, 10, 40},
        {FaultKind::DiskFull, "disk-full", 4, 0.3, 10, 40},
        {FaultKind::TableDamaged, "table", 4, 0.3, 10, 40},
        {FaultKind::ClockMoved, "clock", 5, 0.3, 20, 60},
    };
    return table;
}

// A kind missing from the table falls back to the first row.
const FaultInfo& infoOf(FaultKind kind) {
    for (const FaultInfo& f : faultTable()) {
        if (f.kind == kind) return f;
    }
    return faultTable().front();
}

const std::vector<std::string> kMonitored{"王者荣耀点券100",    "腾讯视频VIP月卡", "网易一卡通—50元",
                                          "爱奇艺黄金会员周卡", "QQ音乐绿钻月卡",  "Steam充值卡 20美元"};
const std::vector<std::string> kUnmonitored{"迅雷会员周卡", "优酷VIP季卡（不发货）"};
// Buyers as sellers meet them: Chinese nicks, spaces, Latin, digits, near twins.
const std::vector<std::string> kBuyers{"星河小鹿",  "tb_moon 77", "阿飞",   "tb123456789", "Lucky_猫",  "小鹿星河",
                                       "星河小鹿2", "王 大锤",    "Echo",   "echo",        "买家_2026", "夜空中最亮",
                                       "tb_moon77", "一只柚子",   "J.R.",   "橙子",        "张三",      "李四",
                                       "tb-abc",    "Z",          "卡卡西", "小白兔",      "老王",      "路人甲"};
const std::vector<std::string> kPrices{"9.90", "19.90", "30.00", "48.00", "99.00", "138.00"};

class Draw {
public:
    explicit Draw(std::uint64_t seed) : m_engine(seed) {}
    // Both ends are included.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    double within(double low, double high) {
        // An empty or reversed range returns low, which is how zero-length faults get a duration
        // of 0.
        return high <= low ? low : std::uniform_real_distribution<double>(low, high)(m_engine);
    }
    bool chance(double p) { return within(0, 1) < p; }
    template <typename T>
    const T& pick(const std::vector<T>& from) {
        return from[static_cast<std::size_t>(between(0, static_cast<int>(from.size()) - 1))];
    }
    std::string code(const char* prefix, int length) {
        // 32 characters with no I, O, 0 or 1, matching the 0 to 31 draw below.
        static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        std::string text = prefix;
        for (int i = 0; i < length; ++i) text += kAlphabet[between(0, 31)];
        return text;
    }

private:
    std::mt19937_64 m_engine;
};

std::vector<CardCode> freshCards(Draw& draw, int count) {
    std::vector<CardCode> cards;
    // Numbers are "KN" plus 10 drawn characters and secrets "KS" plus 12, so both are longer than
    // the 6-byte prefix the clear-text scan needs.
    for (int i = 0; i < count; ++i) cards.push_back({draw.code("KN", 10), draw.code("KS", 12)});
    return cards;
}

std::string padded(long long value, int width) {
    std::string digits = std::to_string(value);
    // Pads with zeros on the left and keeps longer values whole: padded(42, 5) is "00042",
    // padded(123456, 5) is "123456".
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))), '0') + digits;
}

}  // namespace

const char* faultName(FaultKind kind) {
    return infoOf(kind).name;
}

const std::vector<FaultKind>& allFaultKinds() {
    static const std::vector<FaultKind> all = [] {
        std::vector<FaultKind> kinds;
        for (const FaultInfo& f : faultTable()) kinds.push_back(f.kind);
        return kinds;
    }();
    return all;
}

std::optional<std::set<FaultKind>> parseFaultList(const std::string& list, std::string* unknown) {
    std::set<FaultKind> kinds;
    // "none" or an empty list gives no faults and "all" gives every kind; otherwise names are
    // split on commas and must match exactly, spaces included.
    if (list == "none" || list.empty()) return kinds;
    if (list == "all") return std::set<FaultKind>(allFaultKinds().begin(), allFaultKinds().end());
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');) {
        auto it = std::find_if(faultTable().begin(), faultTable().end(),
                               [&name](const FaultInfo& f) { return name == f.name; });
        if (it == faultTable().end()) {
            // The first unknown name is stored when a place was given, and the whole list is
            // rejected.
            if (unknown) *unknown = name;
            return std::nullopt;
        }
        kinds.insert(it->kind);
    }
    return kinds;
}

// A TableDamaged fault picks its table by an index into this list.
const std::vector<std::string>& damageableTables() {
    static const std::vector<std::string> names{tables::monitoredItems().fileName, tables::stockCards().fileName,
                                                tables::deliveredCards().fileName};
    return names;
}

Schedule makeSchedule(const SoakOptions& options) {
    Draw draw(options.seed);
    Schedule schedule;
    for (const std::string& name : kMonitored) schedule.items.push_back({name, true});
    for (const std::string& name : kUnmonitored) schedule.items.push_back({name, false});

    // At least 20 seconds, however few minutes were asked for.
    const double length = std::max(20.0, options.minutes * 60);
    // Orders come until shortly before the end, so that the last ones meet faults too.
    const double lastOrder = std::max(5.0, length * 0.85);
    std::map<std::string, int> demand;
    long long checkout = 0;
    auto makeCheckout = [&](double at) {
        Event e{at, Event::Type::Orders};
        const std::string number =
            "8" + padded(static_cast<long long>(options.seed % 100000), 5) + padded(++checkout, 6);
        const std::string buyer = draw.pick(kBuyers);
        // One part with chance 0.7, two with 0.195, three with 0.105.
        const int parts = draw.chance(0.7) ? 1 : (draw.chance(0.65) ? 2 : 3);
        // Mostly monitored items: the unmonitored ones stand for a shop's other
        // listings. A checkout holds each item once.
        std::vector<std::string> monitored = kMonitored, unmonitored = kUnmonitored, chosen;
        for (int p = 0; p < parts; ++p) {
            // Each pick is removed from a working copy so a checkout holds an item once; once the
            // unmonitored copy is empty, picks come from the monitored list.
            std::vector<std::string>& from = (draw.chance(0.12) && !unmonitored.empty()) ? unmonitored : monitored;
            const auto at = static_cast<std::size_t>(draw.between(0, static_cast<int>(from.size()) - 1));
            chosen.push_back(from[at]);
            from.erase(from.begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (int p = 0; p < parts; ++p) {
            const std::string& item = chosen[static_cast<std::size_t>(p)];
            const int quantity = draw.chance(0.7) ? 1 : draw.between(2, 4);
            e.orders.push_back({number, number + padded(p + 1, 2), item, buyer, draw.pick(kPrices), quantity});
            // Only monitored items add to demand, since stock is planned only for them.
            if (std::find(kMonitored.begin(), kMonitored.end(), item) != kMonitored.end()) demand[item] += quantity;
        }
        return e;
    };
    for (int made = 0; made < options.orders;) {
        const double at = draw.within(3, lastOrder);
        if (draw.chance(0.3)) {
            // A burst: several checkouts in the same second.
            Event burst{at, Event::Type::Orders};
            // A burst's checkouts share one event and one time; its size is capped by the
            // checkouts left, so made never passes options.orders.
            const int size = std::min(options.orders - made, draw.between(3, 12));
            for (int i = 0; i < size; ++i) {
                Event one = makeCheckout(at);
                burst.orders.insert(burst.orders.end(), one.orders.begin(), one.orders.end());
            }
            made += size;
            schedule.events.push_back(std::move(burst));
        } else {
            schedule.events.push_back(makeCheckout(at));
            ++made;
        }
    }

    // The stock starts short for some items, runs out, and is refilled while
    // the program runs; what is still missing comes at the end.
    for (const std::string& item : kMonitored) {
        const int need = demand[item];
        // Initial stock is at most half the demand and may be none: a demand of 9 gives 0 to 4
        // cards.
        const int first = draw.between(0, std::max(1, need / 2));
        if (first > 0) schedule.initialStock.push_back({0, Event::Type::Stock, {}, item, freshCards(draw, first)});
        int given = first;
        const int refills = draw.between(1, 1 + static_cast<int>(length / 60));
        for (int r = 0; r < refills && given < need; ++r) {
            // Each refill adds at most what is still missing, and refills stop once demand is met.
            const int count = draw.between(1, std::max(1, need - given));
            schedule.events.push_back(
                {draw.within(5, lastOrder), Event::Type::Stock, {}, item, freshCards(draw, count)});
            given += count;
        }
        // Above the low-stock threshold at the end, whatever came before.
        schedule.finalStock.push_back(
            {0, Event::Type::Stock, {}, item, freshCards(draw, std::max(0, need - given) + 8)});
    }

    // Faults: each line a sequence of slots, one fault a slot, so faults of one
    // part never overlap while different parts fail together.
    std::map<int, std::vector<FaultKind>> lines;
    for (FaultKind kind : allFaultKinds()) {
        if (!options.faults.contains(kind)) continue;
        // Each enabled kind appears round(perMinute × minutes) times, at least once: kill at 0.6
        // over 10 minutes gives 6.
        const int count = std::max(1, static_cast<int>(std::lround(infoOf(kind).perMinute * length / 60)));
        for (int i = 0; i < count; ++i) lines[infoOf(kind).line].push_back(kind);
    }
    // Faults fall between the smaller of 10 seconds and a tenth of the length, and 3 seconds
    // before the end.
    const double firstFault = std::min(10.0, length * 0.1), lastFault = length - 3;
    for (auto& [line, kinds] : lines) {
        // A separate engine seeded from draw shuffles the line, so the order still follows the
        // seed.
        std::shuffle(kinds.begin(), kinds.end(), std::mt19937(static_cast<unsigned>(draw.between(0, 1 << 30))));
        const double slot = (lastFault - firstFault) / static_cast<double>(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const FaultInfo& info = infoOf(kinds[i]);
            const double start = firstFault + slot * static_cast<double>(i);
            // The duration is capped at 70% of the slot, and the start is drawn so the fault ends
            // inside its slot: a 50-second slot and a 30-second fault start within the slot's
            // first 20 seconds.
            const double duration = std::min(draw.within(info.shortest, info.longest), slot * 0.7);
            Event e{start + draw.within(0, slot - duration), Event::Type::Fault};
            e.fault = info.kind;
            e.duration = duration;
            switch (info.kind) {
                case FaultKind::MessengerSlow:
                    e.parameter = draw.pick(std::vector<int>{800, 1500, 3000, 6000});
                    break;
                case FaultKind::ShipmentFail:
                    e.parameter = draw.between(1, 2);
                    break;
                case FaultKind::TableDamaged:
                    e.parameter = draw.between(0, static_cast<int>(damageableTables().size()) - 1);
                    break;
                case FaultKind::ClockMoved:
                    // One of two offsets, each with even chance.
                    e.parameter = draw.chance(0.5) ? -86400 : 3600;
                    break;
                default:
                    break;
            }
            schedule.events.push_back(std::move(e));
        }
    }
    // The stable sort keeps events of equal time in the order they were pushed: checkouts, then
    // refills, then faults.
    std::stable_sort(schedule.events.begin(), schedule.events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    return schedule;
}

std::string describe(const Event& e) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << e.at << "s ";
    switch (e.type) {
        case Event::Type::Orders: {
            out << "orders";
            for (const OrderLine& o : e.orders)
                out << " [" << o.orderNumber << "/" << o.orderId << " " << o.itemTitle << " ×" << o.quantity << " → "
                    << o.buyerNick << "]";
            break;
        }
        case Event::Type::Stock:
            out << "stock import " << e.cards.size() << " cards of " << e.item;
            break;
        case Event::Type::Fault:
            out << "fault " << faultName(e.fault) << " for " << e.duration << "s";
            // A zero parameter is not shown, which includes a TableDamaged fault on the first
            // table.
            if (e.parameter != 0) out << " (" << e.parameter << ")";
            break;
    }
    return out.str();
}

}  // namespace vartelo::soak
