#pragma once
// The texts of records the tool prints and exports. Export files use the
// program's one CSV writer (records/csv_export.h). Listed lines are one record
// each with its fields separated by tabs; a field's own control characters are
// escaped so that no buyer text can break a line or a field:
//   backslash  \\      tab  \t      line feed  \n      carriage return  \r
//   any other byte below 0x20, and 0x7F: \xHH (two lower-case hex digits)
// Every other byte, UTF-8 included, is printed as it is.

#include <string>

#include "records/csv_export.h"

namespace vartelo::cli {

using vartelo::CsvCells;
using vartelo::csvDocument;
using vartelo::csvField;

std::string listField(const std::string& field);

}  // namespace vartelo::cli
