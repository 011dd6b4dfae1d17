#include "health/problem_history.h"

#include <fstream>
#include <mutex>

#include "health/health_changes.h"

namespace vartelo {

namespace {

std::mutex& historyLock() {
    static std::mutex lock;
    return lock;
}

std::filesystem::path olderFile(const std::filesystem::path& logDirectory) {
    const std::filesystem::path name(kProblemHistoryFile);
    return logDirectory / (name.stem().string() + ".1" + name.extension().string());
}

}  // namespace

bool noteProblemBegan(const std::filesystem::path& logDirectory, std::time_t at, ProblemKind kind) {
    std::lock_guard guard(historyLock());
    std::error_code ec;
    std::filesystem::create_directories(logDirectory, ec);
    const auto file = logDirectory / kProblemHistoryFile;
    if (std::filesystem::file_size(file, ec) >= kProblemHistoryBytes && !ec)
        std::filesystem::rename(file, olderFile(logDirectory), ec);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    // "2013-07-09 10:05:03 4": the time and the kind's number.
    out << localTimeText(at) << ' ' << static_cast<int>(kind) << '\n';
    out.flush();
    return static_cast<bool>(out);
}

std::map<std::string, long long> problemsBeganPerDay(const std::filesystem::path& logDirectory,
                                                     const std::string& fromDay) {
    constexpr std::size_t kDayLength = 10;
    std::lock_guard guard(historyLock());
    std::map<std::string, long long> perDay;
    for (const auto& file : {olderFile(logDirectory), logDirectory / kProblemHistoryFile}) {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // A line cut short by a crash counts for nothing.
            if (line.size() < kDayLength + 10) continue;
            std::string day = line.substr(0, kDayLength);
            if (day >= fromDay) ++perDay[std::move(day)];
        }
    }
    return perDay;
}

}  // namespace vartelo
