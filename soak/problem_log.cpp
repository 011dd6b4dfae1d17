/*
 * Turns event-log lines into problem histories. programRuns splits the lines at each program-start
 * line and keeps only problem began and cleared lines. problemKeyOf maps each such text to a
 * ProblemKey, so that a began line and its cleared line match even when their wording differs.
 * Each line is expected to hold a 19-character stamp, one separator character, and then the "[tag]
 * text" form that tagged builds.
 */
#include "soak/problem_log.h"

#include "delivery/delivery_cycle.h"
#include "health/event_log.h"
#include "health/problem_kind.h"
#include "health/problem_texts.h"

namespace vartelo::soak {

namespace {

constexpr std::size_t kStampLength = 19;  // "YYYY-MM-DD HH:MM:SS"

// problemKindRow's result is dereferenced without a check, so every kind passed here needs a row.
std::string captionOf(ProblemKind kind) {
    return problemKindRow(kind)->caption;
}

std::string tagged(EventKind kind, const std::string& text) {
    return std::string("[") + eventKindTag(kind) + "] " + text;
}

}  // namespace

ProblemKey problemKeyOf(const std::string& text) {
    // rest returns whatever follows a prefix; it is only called after starts_with has matched that
    // prefix, so substr never starts past the end.
    auto rest = [&text](const char* prefix) { return text.substr(std::string(prefix).size()); };
    // Both texts give one key, so a line with either text matches a line with the other.
    if (text == problemText::loginEnded || text == problemText::loginRecovered)
        return {captionOf(ProblemKind::LoginEnded), {}};
    if (text.starts_with(problemText::unreachablePrefix)) return {captionOf(ProblemKind::MarketUnreachable), {}};
    if (text == status::sendFailed) return {captionOf(ProblemKind::MessengerFailing), {}};
    if (text.starts_with(status::shortOfStockPrefix))
        return {captionOf(ProblemKind::StockShort), rest(status::shortOfStockPrefix)};
    if (text.starts_with(problemText::stockLowPrefix)) {
        // "库存预警：ITEM，剩余 N 张": the count changes while the problem stays.
        std::string item = rest(problemText::stockLowPrefix);
        const std::size_t count = item.rfind("，剩余 ");
        // Cutting at the last "，剩余 " keeps only the item, so warnings for 3 left and for 1 left
        // name the same problem; without the marker, the whole rest is taken as the item.
        if (count != std::string::npos) item.resize(count);
        return {captionOf(ProblemKind::StockLow), item};
    }
    if (text.starts_with(problemText::unconfirmedPrefix))
        return {captionOf(ProblemKind::ShipmentUnconfirmed), rest(problemText::unconfirmedPrefix)};
    // These two kinds use literal captions instead of problemKindRow; the promise checker compares
    // against the same literals.
    if (text.starts_with(status::maybeSentPrefix)) return {"卡密可能已发给买家", rest(status::maybeSentPrefix)};
    if (text.starts_with(status::sendGivenUpPrefix)) return {"多次发送失败", rest(status::sendGivenUpPrefix)};
    if (text.starts_with(status::tableFailed)) return {captionOf(ProblemKind::TablesUnopenable), {}};
    // Any other text is a kind of its own with no subject, so only identical texts match.
    return {text, {}};
}

std::vector<ProgramRun> programRuns(const std::vector<std::string>& logLines) {
    const std::string start = tagged(EventKind::Program, "程序启动");
    const std::string began = tagged(EventKind::Problem, problemText::beganPrefix);
    const std::string cleared = tagged(EventKind::Problem, problemText::clearedPrefix);
    std::vector<ProgramRun> runs;
    for (const std::string& line : logLines) {
        // Lines too short to hold a stamp and its separator are skipped.
        if (line.size() < kStampLength + 1) continue;
        const std::string at = line.substr(0, kStampLength);
        // The single character after the stamp is skipped without being checked.
        const std::string_view body = std::string_view(line).substr(kStampLength + 1);
        if (body == start) {
            runs.push_back({at, {}});
            continue;
        }
        const bool isBegin = body.starts_with(began);
        if (!isBegin && !body.starts_with(cleared)) continue;
        // Problem lines that come before any start line open a run with an empty startedAt.
        if (runs.empty()) runs.push_back({{}, {}});
        std::string text(body.substr(isBegin ? began.size() : cleared.size()));
        // Elements of a braced list are evaluated left to right, so problemKeyOf reads text before
        // it is moved.
        runs.back().events.push_back({at, isBegin, problemKeyOf(text), std::move(text)});
    }
    return runs;
}

}  // namespace vartelo::soak
