#pragma once
// The problems of a run as the event log tells them: each beginning and
// clearing, grouped per start of the program, and which problem a line names
// (its kind and subject, whatever the text said at the time).

#include <string>
#include <vector>

namespace vartelo::soak {

struct ProblemKey {
    std::string kind;     // "登录失效", "库存预警" ...
    std::string subject;  // the item or order; empty for program-wide ones
    auto operator<=>(const ProblemKey&) const = default;
};

// The problem a began or cleared text names.
ProblemKey problemKeyOf(const std::string& text);

struct ProblemEvent {
    std::string at;  // "YYYY-MM-DD HH:MM:SS"
    bool began = true;
    ProblemKey key;
    std::string text;
};

// The problem lines of one start of the program, oldest first.
struct ProgramRun {
    std::string startedAt;
    std::vector<ProblemEvent> events;
};

// Splits the log at every start of the program; lines before the first start
// (a log that rotated it away) form a run of their own.
std::vector<ProgramRun> programRuns(const std::vector<std::string>& logLines);

}  // namespace vartelo::soak
