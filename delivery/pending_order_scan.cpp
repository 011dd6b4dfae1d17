#include "delivery/pending_order_scan.h"

#include <algorithm>
#include <array>
#include <boost/regex.hpp>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>

#include "net/http_engine.h"
#include "net/text_encoding.h"
#include "store/settings_file.h"
#include "store/tables.h"

namespace vartelo {

namespace {

// A plain char pointer that Boost.Regex sees as merely bidirectional. For such
// iterators the matcher gives every search a fixed budget of states instead of
// one that grows with the square of the pattern size times the page length, so
// a hostile page (an unterminated total cell repeated over megabytes) fails with
// a complexity error quickly instead of holding the delivery cycle for minutes.
class PageIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    PageIterator() = default;
    explicit PageIterator(const char* p) : m_p(p) {}
    reference operator*() const { return *m_p; }
    pointer operator->() const { return m_p; }
    PageIterator& operator++() {
        ++m_p;
        return *this;
    }
    PageIterator operator++(int) {
        auto t = *this;
        ++m_p;
        return t;
    }
    PageIterator& operator--() {
        --m_p;
        return *this;
    }
    PageIterator operator--(int) {
        auto t = *this;
        --m_p;
        return t;
    }
    bool operator==(const PageIterator& o) const { return m_p == o.m_p; }
    bool operator!=(const PageIterator& o) const { return m_p != o.m_p; }
    const char* get() const { return m_p; }

private:
    const char* m_p = nullptr;
};

const std::string kCellBreak = "\r\n" + std::string(16, ' ') + std::string(4, '\t') + std::string(4, ' ');

enum PatternIndex { Title, Price, Nick, OrderNumber, Quantity, OrderId, PatternCount };

std::array<std::string, PatternCount> patternTexts() {
    return {
        R"re(<a style="line-height:16px;" target="_blank" title="(.*?)")re",
        "<li class=\"total\">" + kCellBreak + "\t(.*?)× .*?" + kCellBreak + "</li>",
        R"re(<span class="ww ww:token" ww:params="nick=(.*?)&amp;)re",
        "<span class=\"order-number\">订单编号：(.*?)</span>",
        "<li class=\"total\">" + kCellBreak + "\t.*?× (.*?)" + kCellBreak + "</li>",
        "order_id=(.*?)&",
    };
}

// The fields of one sub-order: title, price, quantity and order id.
constexpr PatternIndex kSubOrderFields[] = {Title, Price, Quantity, OrderId};

// Full-width digits ０..９ are U+FF10..U+FF19: EF BC 90..99 in UTF-8.
int digitAt(const std::string& s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') {
        ++i;
        return c - '0';
    }
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC) {
        unsigned char d = static_cast<unsigned char>(s[i + 2]);
        if (d >= 0x90 && d <= 0x99) {
            i += 3;
            return d - 0x90;
        }
    }
    return -1;
}

std::optional<boost::regex> compiledRule(const std::string& text, boost::regex::flag_type flags) {
    if (text.empty()) return std::nullopt;
    try {
        return boost::regex(text, flags);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

PageRules PageRules::defaults() {
    return {keys::pageTradeStart.defaultValue, keys::pageSubOrderStart.defaultValue, keys::pageOption.defaultValue,
            keys::pageRefundRequest.defaultValue, keys::pageListFrame.defaultValue};
}

PageRules readPageRules(const SettingsFile& settings) {
    return {readSetting(settings, keys::pageTradeStart), readSetting(settings, keys::pageSubOrderStart),
            readSetting(settings, keys::pageOption), readSetting(settings, keys::pageRefundRequest),
            readSetting(settings, keys::pageListFrame)};
}

struct OrderPagePatterns::Compiled {
    std::array<boost::regex, PatternCount> patterns;
    boost::regex tradeStart;
    boost::regex subOrderStart;
    boost::regex option;
    boost::regex refundRequest;
    boost::regex listFrame;
};

OrderPagePatterns::OrderPagePatterns() = default;
OrderPagePatterns::~OrderPagePatterns() = default;

void OrderPagePatterns::compile(const PageRules& rules) {
    auto compiled = std::make_shared<Compiled>();
    const auto texts = patternTexts();
    // Perl syntax, case-sensitive; "." also matches line breaks.
    const auto flags = boost::regex::perl | boost::regex::mod_s;
    for (int i = 0; i < PatternCount; ++i) compiled->patterns[i].assign(texts[i], flags);
    // A rule from the settings file that does not compile reads as its
    // default: a typo there must not stop every delivery.
    const PageRules fallback = PageRules::defaults();
    auto rule = [flags](const std::string& given, const std::string& standard) {
        if (auto r = compiledRule(given, flags)) return *r;
        return boost::regex(standard, flags);
    };
    compiled->tradeStart = rule(rules.tradeStart, fallback.tradeStart);
    compiled->subOrderStart = rule(rules.subOrderStart, fallback.subOrderStart);
    compiled->option = rule(rules.option, fallback.option);
    compiled->refundRequest = rule(rules.refundRequest, fallback.refundRequest);
    compiled->listFrame = rule(rules.listFrame, fallback.listFrame);
    std::lock_guard guard(m_lock);
    m_compiled = std::move(compiled);
}

bool OrderPagePatterns::isCompiled() const {
    std::lock_guard guard(m_lock);
    return m_compiled != nullptr;
}

std::vector<PendingOrder> OrderPagePatterns::parse(const std::string& page) const {
    return parse(page, nullptr);
}

std::vector<PendingOrder> OrderPagePatterns::parse(const std::string& page, std::vector<SkippedBlock>* skipped) const {
    PageReading reading = read(page);
    if (skipped) skipped->insert(skipped->end(), reading.skipped.begin(), reading.skipped.end());
    return std::move(reading.orders);
}

namespace {

struct Match {
    std::string value;
    const char* at;  // where the match begins
};

// Group 1 of every match of the pattern within [begin, end).
std::vector<Match> matchesIn(const boost::regex& pattern, PageIterator begin, PageIterator end) {
    std::vector<Match> found;
    boost::regex_iterator<PageIterator> it(begin, end, pattern), last;
    for (; it != last; ++it) found.push_back({(*it)[1].str(), (*it)[0].first.get()});
    return found;
}

std::vector<const char*> startsIn(const boost::regex& pattern, PageIterator begin, PageIterator end) {
    std::vector<const char*> found;
    boost::regex_iterator<PageIterator> it(begin, end, pattern), last;
    for (; it != last; ++it) found.push_back((*it)[0].first.get());
    return found;
}

std::string trimmed(std::string text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.back())) text.pop_back();
    std::size_t from = 0;
    while (from < text.size() && space(text[from])) ++from;
    return text.substr(from);
}

using Why = SkippedBlock::Why;

// One value that every match agrees on; none, or two different ones, is the why.
std::optional<Why> oneValue(const std::vector<Match>& matches, std::string& value) {
    if (matches.empty()) return Why::MissingField;
    for (const Match& m : matches)
        if (m.value != matches.front().value) return Why::ConflictingField;
    value = matches.front().value;
    return std::nullopt;
}

// One trade's fields, each pattern searched inside the trade alone: a lazy
// match that runs on past an odd field stops at the trade's end instead of
// taking the next trade's fields with it.
class TradeReader {
public:
    TradeReader(const OrderPagePatterns::Compiled& c, const char* begin, const char* end) : m_c(c) {
        for (int p = 0; p < PatternCount; ++p)
            m_all[p] = matchesIn(c.patterns[p], PageIterator(begin), PageIterator(end));
    }

    std::size_t count(PatternIndex p) const { return m_all[p].size(); }

    // The matches of one field inside [begin, end), from the page-wide lists.
    std::vector<Match> within(PatternIndex p, const char* begin, const char* end) const {
        std::vector<Match> out;
        for (const Match& m : m_all[p])
            if (m.at >= begin && m.at < end) out.push_back(m);
        return out;
    }

    // The option values and the refund mark of one sub-order's own element.
    std::optional<Why> extras(const char* begin, const char* end, PendingOrder& order) const {
        std::vector<std::pair<std::string, std::string>> pairs;
        boost::regex_iterator<PageIterator> it(PageIterator(begin), PageIterator(end), m_c.option), last;
        for (; it != last; ++it) {
            std::string label = trimmed((*it)[1].str());
            std::string value = trimmed(decodeCharacterReferences((*it)[2].str()));
            auto same = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == label; });
            if (same == pairs.end()) {
                pairs.emplace_back(std::move(label), std::move(value));
            } else if (same->second != value) {
                // One label with two values: which one the buyer chose cannot be told.
                return Why::ConflictingField;
            }
        }
        order.option.clear();
        for (const auto& [label, value] : pairs) {
            if (!order.option.empty()) order.option += "；";
            order.option += value;
        }
        order.refundRequested = boost::regex_search(PageIterator(begin), PageIterator(end), m_c.refundRequest);
        return std::nullopt;
    }

    bool holdsExtras(const char* begin, const char* end) const {
        return boost::regex_search(PageIterator(begin), PageIterator(end), m_c.option) ||
               boost::regex_search(PageIterator(begin), PageIterator(end), m_c.refundRequest);
    }

private:
    const OrderPagePatterns::Compiled& m_c;
    std::array<std::vector<Match>, PatternCount> m_all;
};

PendingOrder orderOf(const std::string& number, const std::string& nick, const std::string& title,
                     const std::string& price, const std::string& quantity, const std::string& id) {
    PendingOrder order;
    order.orderNumber = number;
    order.itemTitle = decodeCharacterReferences(title);
    order.quantity = parseLeadingInt(quantity);
    const double unitPrice = leadingDecimal(price);
    order.amount = static_cast<float>(unitPrice * static_cast<double>(order.quantity));
    order.status = 2;
    order.buyerNick = nick;
    order.orderId = id;
    return order;
}

// The sub-orders of one trade [begin, end), or why it gives none.
std::optional<Why> readTrade(const OrderPagePatterns::Compiled& c, const TradeReader& reader, const char* begin,
                             const char* end, std::vector<PendingOrder>& out) {
    std::string number, nick;
    // The trade's one number and one buyer belong to every sub-order; a
    // second nick smuggled in through a field makes the trade unreadable.
    if (auto why = oneValue(reader.within(OrderNumber, begin, end), number)) return why;
    if (auto why = oneValue(reader.within(Nick, begin, end), nick)) return why;

    const std::vector<const char*> subStarts = startsIn(c.subOrderStart, PageIterator(begin), PageIterator(end));
    if (!subStarts.empty()) {
        // Every sub-order field inside a detail element of its own: one
        // standing before the first belongs to no sub-order.
        for (PatternIndex p : kSubOrderFields)
            if (!reader.within(p, begin, subStarts.front()).empty()) return Why::ConflictingField;
        for (std::size_t s = 0; s < subStarts.size(); ++s) {
            const char* from = subStarts[s];
            const char* to = s + 1 < subStarts.size() ? subStarts[s + 1] : end;
            std::array<std::string, PatternCount> v;
            for (PatternIndex p : kSubOrderFields)
                if (auto why = oneValue(reader.within(p, from, to), v[p])) return why;
            PendingOrder order = orderOf(number, nick, v[Title], v[Price], v[Quantity], v[OrderId]);
            if (auto why = reader.extras(from, to, order)) return why;
            out.push_back(std::move(order));
        }
        return std::nullopt;
    }

    // No detail elements (a page of one block per order): the block is one
    // sub-order when each field has one value, else its sub-orders are paired
    // by position when the counts agree.
    std::array<std::vector<Match>, PatternCount> m;
    for (PatternIndex p : kSubOrderFields) {
        m[p] = reader.within(p, begin, end);
        if (m[p].empty()) return Why::MissingField;
    }
    std::array<std::string, PatternCount> v;
    bool single = true;
    for (PatternIndex p : kSubOrderFields) single = single && !oneValue(m[p], v[p]);
    if (single) {
        PendingOrder order = orderOf(number, nick, v[Title], v[Price], v[Quantity], v[OrderId]);
        if (auto why = reader.extras(begin, end, order)) return why;
        out.push_back(std::move(order));
        return std::nullopt;
    }
    const std::size_t n = m[Title].size();
    for (PatternIndex p : kSubOrderFields)
        if (m[p].size() != n) return Why::ConflictingField;
    // Options or a refund request shown for one of several sub-orders with
    // no element of their own cannot be told whose they are.
    if (reader.holdsExtras(begin, end)) return Why::ConflictingField;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(
            orderOf(number, nick, m[Title][i].value, m[Price][i].value, m[Quantity][i].value, m[OrderId][i].value));
    return std::nullopt;
}

std::string tradeLabel(const std::vector<Match>& numbers, std::size_t index) {
    if (!numbers.empty() && !numbers.front().value.empty() &&
        std::all_of(numbers.begin(), numbers.end(), [&](const Match& m) { return m.value == numbers.front().value; }))
        return numbers.front().value;
    return "#" + std::to_string(index + 1);
}

}  // namespace

PageReading OrderPagePatterns::read(const std::string& page) const {
    std::shared_ptr<const Compiled> compiled;
    {
        std::lock_guard guard(m_lock);
        compiled = m_compiled;
    }
    PageReading reading;
    if (!compiled) return reading;
    const Compiled& c = *compiled;
    const PageIterator pageBegin(page.data()), pageEnd(page.data() + page.size());
    const char* const endOfPage = page.data() + page.size();

    std::vector<const char*> trades;
    try {
        trades = startsIn(c.tradeStart, pageBegin, pageEnd);
    } catch (const std::exception&) {
        // error_complexity / error_stack: nothing is read this pass, and the
        // seller is told so.
        reading.shownOrders = 1;
        reading.skipped.push_back({"#1", Why::Unreadable});
        return reading;
    }

    if (!trades.empty()) {
        // Every field of an order comes from its own trade, so an odd trade
        // (markup in a buyer's nick, a missing span) can spoil only itself;
        // fields outside every trade belong to no order.
        for (std::size_t t = 0; t < trades.size(); ++t) {
            const char* begin = trades[t];
            const char* end = t + 1 < trades.size() ? trades[t + 1] : endOfPage;
            std::vector<PendingOrder> subOrders;
            std::optional<Why> why;
            std::string label = "#" + std::to_string(t + 1);
            std::size_t shown = 1;
            try {
                const TradeReader reader(c, begin, end);
                label = tradeLabel(reader.within(OrderNumber, begin, end), t);
                shown = std::max({shown, reader.count(Title), reader.count(Price)});
                why = readTrade(c, reader, begin, end, subOrders);
            } catch (const std::exception&) {
                why = Why::Unreadable;
            }
            reading.shownOrders += shown;
            if (why) {
                reading.skipped.push_back({label, *why});
                continue;
            }
            for (PendingOrder& o : subOrders) reading.orders.push_back(std::move(o));
        }
        return reading;
    }

    // No trade markup at all: the order-number spans are the only marks of
    // the trades, and the fields are paired by position only when every
    // pattern matched equally often. Otherwise nothing on the page is
    // delivered: one planted or missing fragment would shift every pairing.
    std::array<std::vector<Match>, PatternCount> all;
    bool extras = false, refund = true;
    try {
        for (int p = 0; p < PatternCount; ++p) all[p] = matchesIn(c.patterns[p], pageBegin, pageEnd);
        extras = boost::regex_search(pageBegin, pageEnd, c.option);
        refund = boost::regex_search(pageBegin, pageEnd, c.refundRequest);
    } catch (const std::exception&) {
        reading.shownOrders = 1;
        reading.skipped.push_back({"#1", Why::Unreadable});
        return reading;
    }
    reading.shownOrders = std::max({all[Title].size(), all[Price].size(), all[OrderNumber].size()});
    bool anyFragment = false;
    for (const auto& m : all) anyFragment = anyFragment || !m.empty();
    if (!anyFragment) {
        // An empty list or a page of another layout: only the list's frame tells.
        try {
            reading.understood = boost::regex_search(pageBegin, pageEnd, c.listFrame);
        } catch (const std::exception&) {
            reading.understood = false;
        }
        return reading;
    }

    const std::size_t n = all[Title].size();
    bool agree = true, missing = false;
    for (const auto& m : all) {
        agree = agree && m.size() == n;
        missing = missing || m.size() < n;
    }
    // Options shown on such a page cannot be told whose they are either.
    if (!agree || extras) {
        reading.shownOrders = std::max<std::size_t>(reading.shownOrders, 1);
        const Why why = missing || n == 0 ? Why::MissingField : Why::ConflictingField;
        if (all[OrderNumber].empty()) reading.skipped.push_back({"#1", why});
        for (std::size_t i = 0; i < all[OrderNumber].size(); ++i) {
            const std::string& label = all[OrderNumber][i].value;
            reading.skipped.push_back({label.empty() ? "#" + std::to_string(i + 1) : label, why});
        }
        return reading;
    }
    for (std::size_t i = 0; i < n; ++i) {
        PendingOrder order = orderOf(all[OrderNumber][i].value, all[Nick][i].value, all[Title][i].value,
                                     all[Price][i].value, all[Quantity][i].value, all[OrderId][i].value);
        // A refund request somewhere on such a page cannot be told whose it
        // is: every order counts as asked for.
        order.refundRequested = refund;
        reading.orders.push_back(std::move(order));
    }
    return reading;
}

std::string replaceMdash(std::string text) {
    static const std::string entity = "&mdash;";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&' && i + entity.size() <= text.size()) {
            bool same = true;
            for (std::size_t k = 0; k < entity.size() && same; ++k) {
                char c = text[i + k];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                same = c == entity[k];
            }
            if (same) {
                out += "—";
                i += entity.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
    // What a browser puts in place of a reference to no character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The named references a shop title can plausibly hold (case-sensitive, as in HTML).
std::optional<std::uint32_t> namedReference(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint32_t> kNames[] = {
        {"amp", '&'},      {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
        {"nbsp", 0xA0},    {"mdash", 0x2014},  {"ndash", 0x2013},  {"hellip", 0x2026}, {"middot", 0xB7},
        {"times", 0xD7},   {"divide", 0xF7},   {"yen", 0xA5},      {"copy", 0xA9},     {"reg", 0xAE},
        {"trade", 0x2122}, {"deg", 0xB0},      {"plusmn", 0xB1},   {"sect", 0xA7},     {"bull", 0x2022},
        {"ldquo", 0x201C}, {"rdquo", 0x201D},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"laquo", 0xAB},
        {"raquo", 0xBB},   {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"permil", 0x2030}, {"euro", 0x20AC},
        {"pound", 0xA3},   {"cent", 0xA2},     {"frac12", 0xBD},   {"frac14", 0xBC},   {"frac34", 0xBE},
        {"sup2", 0xB2},    {"sup3", 0xB3},     {"micro", 0xB5},    {"para", 0xB6},     {"larr", 0x2190},
        {"rarr", 0x2192},  {"uarr", 0x2191},   {"darr", 0x2193},   {"hearts", 0x2665}, {"star", 0x2606},
    };
    for (const auto& [n, cp] : kNames)
        if (n == name) return cp;
    return std::nullopt;
}

}  // namespace

std::string decodeCharacterReferences(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semi = text.find(';', i + 1);
        // Longer than any reference: a lone "&".
        if (semi == std::string::npos || semi - i > 32) {
            out += text[i++];
            continue;
        }
        const std::string_view body(text.data() + i + 1, semi - i - 1);
        std::optional<std::uint32_t> cp;
        if (body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d < 0) {
                    ok = false;
                    break;
                }
                value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                if (value > 0x10FFFF) value = 0x110000;  // stays out of range, never wraps
            }
            if (ok) cp = value;
        } else {
            cp = namedReference(body);
        }
        if (!cp) {
            out += text[i++];
            continue;
        }
        appendUtf8(out, *cp);
        i = semi + 1;
    }
    return out;
}

float leadingDecimal(const std::string& text) {
    double value = 0;
    std::size_t i = 0;
    bool any = false;
    while (i < text.size()) {
        int d = digitAt(text, i);
        if (d < 0) break;
        any = true;
        value = value * 10 + d;
    }
    if (!any) return 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < text.size()) {
            int d = digitAt(text, i);
            if (d < 0) break;
            value += d * scale;
            scale /= 10;
        }
    }
    return static_cast<float>(value);
}

std::string pageTooLargeText(std::size_t limit) {
    const std::string size =
        limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MB" : std::to_string(limit) + " 字节";
    return "待发货页面超过 " + size + " 上限，未读取，本轮未发货";
}

void scanPendingOrders(HttpEngine& http, const std::string& pendingListUrl, const OrderPagePatterns& patterns,
                       std::vector<PendingOrder>& orders, std::vector<SkippedBlock>* skipped, std::string* failure) {
    HttpRequest request;
    request.url = pendingListUrl;
    request.method = "GET";
    const HttpResult result = http.perform(request);
    if (result.bodyTooLarge && failure) *failure = pageTooLargeText(http.maxBodyBytes());
    const std::string page = replaceMdash(gbkToUtf8(result.body));
    orders = patterns.parse(page, skipped);
}

}  // namespace vartelo
