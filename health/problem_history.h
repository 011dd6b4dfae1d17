#pragma once
// The problems of past days, read back from the event log's files: the log is
// where the health side writes down each problem's beginning, so a count of
// those lines is the count of problems. It reaches as far back as the rotated
// files keep.

#include <filesystem>
#include <map>
#include <string>

namespace vartelo {

// How many problems began on each local day ("2013-07-09") from fromDay on.
// A directory without log files gives none.
std::map<std::string, long long> problemsBeganPerDay(const std::filesystem::path& logDirectory,
                                                     const std::string& fromDay);

}  // namespace vartelo
