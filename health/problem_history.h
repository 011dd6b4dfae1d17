#pragma once
// The problems of past days, as the program writes them down: each beginning
// is one line in problems.txt beside the event log, holding only the local
// time it began and the kind of problem, nothing that came from outside. The
// sales figures count these lines; the event log, with its texts from buyers
// and robots, is for reading and never counted.

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "health/health_monitor.h"

namespace vartelo {

inline constexpr const char* kProblemHistoryFile = "problems.txt";
// Past this size the file is moved aside (one older file kept): a month of
// beginnings fits many times over.
inline constexpr std::uintmax_t kProblemHistoryBytes = 256 * 1024;

// False when the line could not be written (the problem still shows and is
// logged; only the figures miss it).
bool noteProblemBegan(const std::filesystem::path& logDirectory, std::time_t at, ProblemKind kind);

// How many problems began on each local day ("2013-07-09") from fromDay on.
// A directory without the history gives none.
std::map<std::string, long long> problemsBeganPerDay(const std::filesystem::path& logDirectory,
                                                     const std::string& fromDay);

}  // namespace vartelo
