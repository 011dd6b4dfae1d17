#pragma once
// CSV as RFC 4180 has it: CR LF between records, a field quoted when it holds a
// comma, a quote, CR or LF, quotes inside doubled. The document starts with a
// UTF-8 byte order mark: without it spreadsheet programs read the bytes in the
// local code page and show the Chinese as garbage.

#include <string>
#include <vector>

namespace vartelo::cli {

std::string csvField(const std::string& field);
std::string csvDocument(const std::vector<std::vector<std::string>>& rows);

}  // namespace vartelo::cli
