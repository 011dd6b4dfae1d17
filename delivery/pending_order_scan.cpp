#include "delivery/pending_order_scan.h"

#include "net/http_engine.h"
#include "net/text_encoding.h"
#include "store/tables.h"

#include <boost/regex.hpp>

#include <array>
#include <iterator>
#include <mutex>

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
    PageIterator& operator++() { ++m_p; return *this; }
    PageIterator operator++(int) { auto t = *this; ++m_p; return t; }
    PageIterator& operator--() { --m_p; return *this; }
    PageIterator operator--(int) { auto t = *this; --m_p; return t; }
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
    std::lock_guard guard(m_lock);
    m_compiled = std::move(compiled);
}

bool OrderPagePatterns::isCompiled() const {
    std::lock_guard guard(m_lock);
    return m_compiled != nullptr;
}

std::vector<PendingOrder> OrderPagePatterns::parse(const std::string& page) const {
    std::shared_ptr<const Compiled> compiled;
    {
        std::lock_guard guard(m_lock);
        compiled = m_compiled;
    }
    if (!compiled) return {};
    std::array<std::vector<std::string>, PatternCount> matches;
    try {
        const PageIterator begin(page.data()), end(page.data() + page.size());
        for (int i = 0; i < PatternCount; ++i) {
            boost::regex_iterator<PageIterator> it(begin, end, compiled->patterns[i]), last;
            for (; it != last; ++it) matches[i].push_back((*it)[1].str());
        }
    } catch (const std::exception&) {
        // error_complexity / error_stack: this page yields no orders this pass.
        return {};
    }

    std::vector<PendingOrder> orders;
    const std::size_t titles = matches[Title].size();
    orders.reserve(titles);
    for (std::size_t i = 0; i < titles; ++i) {
        bool complete = true;
        for (int p = 0; p < PatternCount; ++p) complete = complete && i < matches[p].size();
        // Orders pair fields by position; past the shortest list there is no
        // whole order to build, and an order with a missing field is never built.
        if (!complete) break;
        PendingOrder order;
        order.orderNumber = matches[OrderNumber][i];
        order.itemTitle = matches[Title][i];
        order.quantity = parseLeadingInt(matches[Quantity][i]);
        const double price = leadingDecimal(matches[Price][i]);
        order.amount = static_cast<float>(price * static_cast<double>(order.quantity));
        order.status = 2;
        order.buyerNick = matches[Nick][i];
        order.orderId = matches[OrderId][i];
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

void scanPendingOrders(HttpEngine& http, const std::string& pendingListUrl, const OrderPagePatterns& patterns,
                       std::vector<PendingOrder>& orders, std::string* failure) {
    HttpRequest request;
    request.url = pendingListUrl;
    request.method = "GET";
    const HttpResult result = http.perform(request);
    if (result.bodyTooLarge && failure) {
        const std::size_t limit = http.maxBodyBytes();
        const std::string size =
            limit % (1u << 20) == 0 ? std::to_string(limit >> 20) + " MB" : std::to_string(limit) + " 字节";
        *failure = "待发货页面超过 " + size + " 上限，未读取，本轮未发货";
    }
    const std::string page = replaceMdash(gbkToUtf8(result.body));
    orders = patterns.parse(page);
}

}  // namespace vartelo
