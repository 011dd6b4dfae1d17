#pragma once
// Reading a raw HTTP request as the loopback server received it.

#include <string>
#include <vector>

#include "net/ascii_text.h"

namespace vartelo::test {

inline std::string requestLine(const std::string& raw) {
    return raw.substr(0, raw.find("\r\n"));
}

inline std::vector<std::string> headerLinesOf(const std::string& raw) {
    std::vector<std::string> lines;
    std::size_t end = raw.find("\r\n\r\n");
    std::size_t pos = raw.find("\r\n");
    while (pos != std::string::npos && pos < end) {
        std::size_t next = raw.find("\r\n", pos + 2);
        lines.push_back(raw.substr(pos + 2, next - pos - 2));
        pos = next;
    }
    return lines;
}

// Every value of the header `name` (letter case ignored), in order.
inline std::vector<std::string> headerValues(const std::string& raw, const std::string& name) {
    std::vector<std::string> values;
    for (const std::string& line : headerLinesOf(raw)) {
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && ascii::iequals(line.substr(0, colon), name)) {
            values.emplace_back(ascii::trim(line.substr(colon + 1)));
        }
    }
    return values;
}

inline std::string bodyOf(const std::string& raw) {
    std::size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

}  // namespace vartelo::test
