#pragma once
// Which notices go out and when, so that a seller hears of every problem once,
// is reminded while it lasts, hears when it clears, and is never flooded.
// Pure logic: time comes in with every call, local time from the clock,
// and what is due comes back as notices for the send queue. Not thread-safe;
// its owner serialises calls.

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "notify/notice.h"
#include "store/clock.h"

namespace vartelo::notify {

struct PolicySettings {
    std::set<NoticeKind> disabled;
    int reminderMinutes = 60;  // 0: no reminders
    int capPerHour = 12;       // messages of every kind in any hour; past it, one merged message
    int quietFrom = -1;        // minutes after local midnight; equal bounds or -1: no quiet hours
    int quietUntil = -1;
    int summaryAt = 21 * 60;    // minutes after local midnight; -1: no daily summary
    int unreachablePasses = 3;  // a short outage is not worth a message at night
};

class NoticePolicy {
public:
    // The day's figures for the summary: orders delivered, cards sent, stock left.
    using Figures = std::function<std::string()>;

    explicit NoticePolicy(PolicySettings settings = {}, const Clock& clock = systemClock());

    void setSettings(PolicySettings settings);
    const PolicySettings& settings() const { return m_settings; }

    std::vector<Notice> began(NoticeKind kind, const std::string& subject, const std::string& text, std::time_t now);
    std::vector<Notice> cleared(NoticeKind kind, const std::string& subject, std::time_t now);
    // Something that happened once (an order held for stock): no reminder, no clearing.
    std::vector<Notice> happened(NoticeKind kind, const std::string& subject, const std::string& text, std::time_t now);
    // A delivery pass ended: an outage that has now lasted long enough is told.
    std::vector<Notice> passEnded(std::time_t now);
    // Reminders, a merged message whose room has come, the daily summary.
    std::vector<Notice> tick(std::time_t now, const Figures& figures = nullptr);

    bool quiet(std::time_t now) const;
    // The next tick at `now` sends the daily summary (its figures can be read beforehand).
    bool summaryDue(std::time_t now) const;
    std::size_t sentInLastHour(std::time_t now);

private:
    struct Open {
        std::string text;
        std::time_t since = 0;
        std::time_t nextReminder = 0;
        int passes = 0;
        bool told = false;
    };
    using Key = std::pair<NoticeKind, std::string>;

    bool enabled(NoticeKind kind) const;
    void tell(Open& open, const Key& key, std::time_t now, std::vector<Notice>& out);
    void send(Notice notice, std::vector<Notice>& out);
    void flushMerged(std::time_t now, std::vector<Notice>& out);
    int minuteOfDay(std::time_t now) const;

    PolicySettings m_settings;
    const Clock* m_clock;
    std::map<Key, Open> m_open;
    std::deque<std::time_t> m_sent;  // within the last hour
    std::vector<Notice> m_merged;    // held back by the cap
    std::vector<std::string> m_dayProblems;
    long m_summaryDay = -1;  // local year*1000+yday of the last summary (or the start)
};

std::string clearedText(NoticeKind kind, const std::string& subject);

}  // namespace vartelo::notify
