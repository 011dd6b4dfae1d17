#pragma once
// CSV for spreadsheets, the one writer of the command-line export and the
// window's. RFC 4180: CR LF between records, a field quoted when it holds a
// comma, a quote, CR or LF, quotes inside doubled. The document starts with a
// UTF-8 byte order mark: without it spreadsheet programs read the bytes in the
// local code page and show the Chinese as garbage.
//
// Buyer nicks and card texts come from outside. A spreadsheet runs a cell that
// starts with '=', '+', '-' or '@' (and, in some programs, tab or CR before
// one) as a formula, which can send the row's card number and secret to any
// address. By default such a cell is written with a leading apostrophe, which
// spreadsheets take as "text" and do not show; Exact writes the bytes as they
// are, for programs that read the file back.

#include <string>
#include <vector>

namespace vartelo {

enum class CsvCells {
    Neutralised,  // formula-leading cells get a leading apostrophe
    Exact,        // every cell byte for byte
};

// True for a text that a spreadsheet would take for a formula.
bool startsLikeFormula(const std::string& text);

std::string csvField(const std::string& field, CsvCells cells = CsvCells::Neutralised);
// The document a row at a time, for a writer that shows its progress: the
// mark first, then each row; the bytes are csvDocument's.
inline constexpr const char* kCsvByteOrderMark = "\xEF\xBB\xBF";
void appendCsvRow(std::string& out, const std::vector<std::string>& row, CsvCells cells = CsvCells::Neutralised);
std::string csvDocument(const std::vector<std::vector<std::string>>& rows, CsvCells cells = CsvCells::Neutralised);

}  // namespace vartelo
