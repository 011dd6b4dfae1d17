#include "records/csv_export.h"

namespace vartelo {

bool startsLikeFormula(const std::string& text) {
    return !text.empty() && std::string("=+-@\t\r").find(text.front()) != std::string::npos;
}

std::string csvField(const std::string& field, CsvCells cells) {
    const std::string text = (cells == CsvCells::Neutralised && startsLikeFormula(field)) ? "'" + field : field;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void appendCsvRow(std::string& out, const std::vector<std::string>& row, CsvCells cells) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += ',';
        out += csvField(row[i], cells);
    }
    out += "\r\n";
}

std::string csvDocument(const std::vector<std::vector<std::string>>& rows, CsvCells cells) {
    std::string out = kCsvByteOrderMark;
    for (const auto& row : rows) appendCsvRow(out, row, cells);
    return out;
}

}  // namespace vartelo
