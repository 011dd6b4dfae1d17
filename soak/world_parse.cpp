#include "soak/world_parse.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace vartelo::soak {

namespace {

using nlohmann::json;

// A number sent as 3 comes back as "3", so a quantity reads the same whether it was sent quoted or
// not.
std::string text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The from_chars result is ignored. Leading digits are read ("12x" gives 12). Empty text, a sign,
// a space or an out-of-range value leaves value at 0.
int number(const std::string& digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

json parsed(const std::string& body) {
    // With exceptions off, bad JSON gives a discarded value, which is not an array, so the caller
    // loops over nothing.
    json value = json::parse(body, nullptr, false);
    return value.is_array() ? value : json::array();
}

// The raw value of key in "a=1&b=2"; the soak's order numbers and ids are
// digits, so no decoding is needed.
std::string queryValue(const std::string& query, const std::string& key) {
    std::size_t at = 0;
    // The `<=` lets the last pair be read. After it, at is size+1 and the loop ends. An empty
    // query yields one empty pair that matches nothing.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        // The match is at the start of a pair, so key "order_id" does not take "x_order_id=5". The
        // first matching pair wins.
        if (pair.starts_with(key + "=")) return pair.substr(key.size() + 1);
        at = end + 1;
    }
    return {};
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        // A trailing tab yields a trailing empty field: "a\tb\t" gives three fields.
        fields.push_back(unescapeListField(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

}  // namespace

// A final newline adds no empty line, while blank lines between others stay as "": "a\n\nb\n"
// gives "a", "", "b". A '\r' before '\n' is kept.
std::vector<std::string> splitLines(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        lines.push_back(body.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<SubOrder> parseSimOrders(const std::string& body) {
    std::vector<SubOrder> orders;
    for (const json& o : parsed(body)) {
        if (!o.is_object()) continue;
        orders.push_back({text(o, "orderNumber"), text(o, "orderId"), text(o, "itemTitle"), text(o, "buyerNick"),
                          number(text(o, "quantity")), text(o, "state") == "shipped", o.value("shipmentCount", 0)});
    }
    return orders;
}

std::vector<ShipmentRequest> parseShipmentRequests(const std::string& body) {
    std::vector<ShipmentRequest> shipments;
    for (const json& r : parsed(body)) {
        // Only requests to the consign path are shipments. Their trade_id fills orderNumber and
        // order_id fills orderId.
        if (!r.is_object() || text(r, "path") != "/user/consign_dummy.htm") continue;
        const std::string query = text(r, "query");
        shipments.push_back({queryValue(query, "trade_id"), queryValue(query, "order_id"), r.value("at", 0LL)});
    }
    return shipments;
}

std::vector<std::string> parseRatedTrades(const std::string& body) {
    std::vector<std::string> trades;
    for (const json& r : parsed(body)) {
        // An object without tradeID still counts, as an empty string.
        if (r.is_object()) trades.push_back(text(r, "tradeID"));
    }
    return trades;
}

std::vector<Message> parseTranscript(const std::string& jsonLines) {
    std::vector<Message> messages;
    for (const std::string& line : splitLines(jsonLines)) {
        // Each line is parsed on its own, so one bad or blank line drops only itself.
        const json m = json::parse(line, nullptr, false);
        if (!m.is_object()) continue;
        messages.push_back(
            {text(m, "seller"), text(m, "buyer"), text(m, "text"), text(m, "window"), m.value("at", 0LL)});
    }
    return messages;
}

std::string unescapeListField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash as the last character is kept as it is.
        if (field[i] != '\\' || i + 1 >= field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        if (c == 't') {
            out += '\t';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 'x' && i + 2 < field.size()) {
            unsigned value = 0;
            std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
            out += static_cast<char>(value);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<RecordRow> parseRecordsList(const std::string& tsv) {
    std::vector<RecordRow> rows;
    for (const std::string& line : splitLines(tsv)) {
        const std::vector<std::string> f = splitTabs(line);
        // Nine columns map in order to item, order number, buyer, quantity, card number, secret,
        // note, delivery time and state. Extra columns are ignored.
        if (f.size() < 9) continue;
        rows.push_back({f[0], f[1], f[2], number(f[3]), f[4], f[5], f[6], f[7], f[8]});
    }
    return rows;
}

std::vector<Card> parseStockList(const std::string& tsv) {
    std::vector<Card> cards;
    for (const std::string& line : splitLines(tsv)) {
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() < 4) continue;
        // The first column, the list's running number, is dropped.
        cards.push_back({f[1], f[2], f[3]});
    }
    return cards;
}

}  // namespace vartelo::soak
