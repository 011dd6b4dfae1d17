#include "net/text_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace vartelo {

namespace {

// Owner of one iconv conversion descriptor.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    enum class Stop { Done, Invalid, Incomplete };

    // Converts as much of `in` as it can, appending to `out`; `in` is left at
    // the first byte that could not be converted.
    Stop convert(std::string_view& in, std::string& out) {
        char buffer[1024];
        while (!in.empty()) {
            char* source = const_cast<char*>(in.data());
            std::size_t sourceLeft = in.size();
            char* target = buffer;
            std::size_t targetLeft = sizeof buffer;
            std::size_t rc = iconv(m_cd, &source, &sourceLeft, &target, &targetLeft);
            int error = errno;
            out.append(buffer, static_cast<std::size_t>(target - buffer));
            in.remove_prefix(in.size() - sourceLeft);
            if (rc != static_cast<std::size_t>(-1)) continue;
            if (error == E2BIG) continue;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            return error == EINVAL ? Stop::Incomplete : Stop::Invalid;
        }
        return Stop::Done;
    }

private:
    iconv_t m_cd;
};

// The bytes of the one UTF-8 character at the front of `text` that could not
// be converted: its lead byte and the continuation bytes that follow it, so
// that a broken sequence never swallows the next character.
std::size_t characterLength(std::string_view text) {
    auto lead = static_cast<unsigned char>(text.front());
    std::size_t expected = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    std::size_t length = 1;
    while (length < expected && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80) {
        ++length;
    }
    return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
    std::size_t zero = gbk.find('\0');
    if (zero != std::string_view::npos) gbk = gbk.substr(0, zero);
    std::string out;
    Converter converter("UTF-8", "GBK");
    if (!converter.valid()) return out;
    out.reserve(gbk.size() * 3 / 2);
    while (!gbk.empty()) {
        Converter::Stop stop = converter.convert(gbk, out);
        if (stop == Converter::Stop::Done) break;
        out += kReplacement;
        if (stop == Converter::Stop::Incomplete) break;
        gbk.remove_prefix(1);
    }
    return out;
}

std::string utf8ToGbk(std::string_view utf8) {
    std::string out;
    Converter converter("GBK", "UTF-8");
    if (!converter.valid()) return out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        Converter::Stop stop = converter.convert(utf8, out);
        if (stop == Converter::Stop::Done) break;
        out += '?';
        if (stop == Converter::Stop::Incomplete) break;
        utf8.remove_prefix(characterLength(utf8));
    }
    return out;
}

std::string percentEncodeUnreserved(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

std::string percentEncodeGbk(std::string_view utf8) {
    return percentEncodeUnreserved(utf8ToGbk(utf8));
}

}  // namespace vartelo
