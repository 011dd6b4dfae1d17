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

// Where an order's block begins on the sold-items list: an element whose class
// list holds "order-item". The block runs to the next such start (or the end
// of the page).
const char* const kOrderBlockStart = R"re(<[A-Za-z]+\s[^<>]*?\bclass="(?:[^"<>]*\s)?order-item(?:\s[^"<>]*)?")re";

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

}  // namespace

struct OrderPagePatterns::Compiled {
    std::array<boost::regex, PatternCount> patterns;
    boost::regex blockStart;
};

OrderPagePatterns::OrderPagePatterns() = default;
OrderPagePatterns::~OrderPagePatterns() = default;

void OrderPagePatterns::compile() {
    auto compiled = std::make_shared<Compiled>();
    const auto texts = patternTexts();
    for (int i = 0; i < PatternCount; ++i) {
        // Perl syntax, case-sensitive; "." also matches line breaks.
        compiled->patterns[i].assign(texts[i], boost::regex::perl | boost::regex::mod_s);
    }
    compiled->blockStart.assign(kOrderBlockStart, boost::regex::perl);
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

namespace {

// Group 1 of every match of the pattern within [begin, end).
std::vector<std::string> groupsIn(const boost::regex& pattern, PageIterator begin, PageIterator end) {
    std::vector<std::string> found;
    boost::regex_iterator<PageIterator> it(begin, end, pattern), last;
    for (; it != last; ++it) found.push_back((*it)[1].str());
    return found;
}

std::string blockLabel(const std::vector<std::string>& orderNumbers, std::size_t index) {
    if (orderNumbers.size() == 1 && !orderNumbers[0].empty()) return orderNumbers[0];
    return "#" + std::to_string(index + 1);
}

}  // namespace

std::vector<PendingOrder> OrderPagePatterns::parse(const std::string& page, std::vector<SkippedBlock>* skipped) const {
    std::shared_ptr<const Compiled> compiled;
    {
        std::lock_guard guard(m_lock);
        compiled = m_compiled;
    }
    if (!compiled) return {};

    // Every field of an order comes from that order's own block, so an odd
    // block (markup in a buyer's nick, a missing span) can spoil only itself.
    const PageIterator pageBegin(page.data()), pageEnd(page.data() + page.size());
    std::vector<PageIterator> starts;
    try {
        boost::regex_iterator<PageIterator> it(pageBegin, pageEnd, compiled->blockStart), last;
        for (; it != last; ++it) starts.push_back((*it)[0].first);
    } catch (const std::exception&) {
        return {};
    }

    std::vector<PendingOrder> orders;
    for (std::size_t b = 0; b < starts.size(); ++b) {
        const PageIterator begin = starts[b];
        const PageIterator end = b + 1 < starts.size() ? starts[b + 1] : pageEnd;
        std::array<std::vector<std::string>, PatternCount> matches;
        try {
            for (int i = 0; i < PatternCount; ++i) matches[i] = groupsIn(compiled->patterns[i], begin, end);
        } catch (const std::exception&) {
            // error_complexity / error_stack: this block yields no order this pass.
            if (skipped) skipped->push_back({blockLabel(matches[OrderNumber], b), SkippedBlock::Why::Unreadable});
            continue;
        }
        std::array<std::string, PatternCount> value;
        std::optional<SkippedBlock::Why> why;
        for (int p = 0; p < PatternCount && !why; ++p) {
            const auto& m = matches[p];
            if (m.empty()) {
                why = SkippedBlock::Why::MissingField;
            } else if (std::any_of(m.begin(), m.end(), [&](const std::string& v) { return v != m.front(); })) {
                // Two different values for one field (a second nick span
                // smuggled in through a field): nobody can tell which is real.
                why = SkippedBlock::Why::ConflictingField;
            } else {
                value[p] = m.front();
            }
        }
        if (why) {
            if (skipped) skipped->push_back({blockLabel(matches[OrderNumber], b), *why});
            continue;
        }
        PendingOrder order;
        order.orderNumber = value[OrderNumber];
        order.itemTitle = decodeCharacterReferences(value[Title]);
        order.quantity = parseLeadingInt(value[Quantity]);
        const double price = leadingDecimal(value[Price]);
        order.amount = static_cast<float>(price * static_cast<double>(order.quantity));
        order.status = 2;
        order.buyerNick = value[Nick];
        order.orderId = value[OrderId];
        orders.push_back(std::move(order));
    }
    return orders;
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
                       std::vector<PendingOrder>& orders, std::vector<SkippedBlock>* skipped,
                       std::string* failure) {
    HttpRequest request;
    request.url = pendingListUrl;
    request.method = "GET";
    const HttpResult result = http.perform(request);
    if (result.bodyTooLarge && failure) *failure = pageTooLargeText(http.maxBodyBytes());
    const std::string page = replaceMdash(gbkToUtf8(result.body));
    orders = patterns.parse(page, skipped);
}

}  // namespace vartelo
