#include "csv.h"

namespace vartelo::cli {

std::string listField(const std::string& field) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(field.size());
    for (unsigned char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0f];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace vartelo::cli
