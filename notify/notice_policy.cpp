#include "notify/notice_policy.h"

#include <algorithm>

#include "health/problem_texts.h"
#include "store/clock.h"

namespace vartelo::notify {

namespace {
constexpr std::time_t kHour = 3600;
constexpr std::size_t kDayProblemsKept = 50;

std::string subjectSuffix(const std::string& subject) {
    return subject.empty() ? std::string() : "：" + subject;
}
}  // namespace

std::string clearedText(NoticeKind kind, const std::string& subject) {
    switch (kind) {
        case NoticeKind::LoginEnded:
            return problemText::loginRecovered;
        case NoticeKind::StockLow:
        case NoticeKind::StockEmpty:
            return "已补货" + subjectSuffix(subject);
        default:
            return std::string("已恢复：") + kindCaption(kind) + (subject.empty() ? "" : " " + subject);
    }
}

NoticePolicy::NoticePolicy(PolicySettings settings, const Clock& clock)
    : m_settings(std::move(settings)), m_clock(&clock) {}

void NoticePolicy::setSettings(PolicySettings settings) {
    m_settings = std::move(settings);
}

bool NoticePolicy::enabled(NoticeKind kind) const {
    return !m_settings.disabled.count(kind);
}

int NoticePolicy::minuteOfDay(std::time_t now) const {
    std::tm local = m_clock->localTime(now);
    return local.tm_hour * 60 + local.tm_min;
}

bool NoticePolicy::quiet(std::time_t now) const {
    int from = m_settings.quietFrom, until = m_settings.quietUntil;
    if (from < 0 || until < 0 || from == until) return false;
    int m = minuteOfDay(now);
    return from < until ? (m >= from && m < until) : (m >= from || m < until);
}

bool NoticePolicy::summaryDue(std::time_t now) const {
    if (m_settings.summaryAt < 0 || m_summaryDay < 0) return false;
    std::tm local = m_clock->localTime(now);
    long day = (local.tm_year + 1900L) * 1000 + local.tm_yday;
    return day != m_summaryDay && local.tm_hour * 60 + local.tm_min >= m_settings.summaryAt;
}

std::size_t NoticePolicy::sentInLastHour(std::time_t now) {
    while (!m_sent.empty() && m_sent.front() <= now - kHour) m_sent.pop_front();
    return m_sent.size();
}

void NoticePolicy::send(Notice notice, std::vector<Notice>& out) {
    std::size_t cap = static_cast<std::size_t>(std::max(1, m_settings.capPerHour));
    // What is merged waits its turn: a newer message never overtakes it.
    if (m_merged.empty() && sentInLastHour(notice.at) < cap) {
        m_sent.push_back(notice.at);
        out.push_back(std::move(notice));
        return;
    }
    m_merged.push_back(std::move(notice));
}

void NoticePolicy::flushMerged(std::time_t now, std::vector<Notice>& out) {
    std::size_t cap = static_cast<std::size_t>(std::max(1, m_settings.capPerHour));
    if (m_merged.empty() || sentInLastHour(now) >= cap) return;
    if (m_merged.size() == 1) {
        Notice only = std::move(m_merged.front());
        m_merged.clear();
        only.at = now;
        m_sent.push_back(now);
        out.push_back(std::move(only));
        return;
    }
    Notice merged;
    merged.kind = m_merged.front().kind;
    merged.phase = NoticePhase::Merged;
    merged.at = now;
    merged.text = "消息过多，合并为一条（" + std::to_string(m_merged.size()) + " 条）：";
    for (const Notice& n : m_merged) {
        merged.text += "\n" + n.text;
        merged.fields.emplace_back(kindKey(n.kind), n.text);
    }
    m_merged.clear();
    m_sent.push_back(now);
    out.push_back(std::move(merged));
}

void NoticePolicy::tell(Open& open, const Key& key, std::time_t now, std::vector<Notice>& out) {
    open.told = true;
    open.nextReminder = m_settings.reminderMinutes > 0 ? now + m_settings.reminderMinutes * 60 : 0;
    if (m_dayProblems.size() < kDayProblemsKept) m_dayProblems.push_back(open.text);
    if (!enabled(key.first)) return;
    send(Notice{key.first, NoticePhase::Began, now, key.second, open.text, {}}, out);
}

std::vector<Notice> NoticePolicy::began(NoticeKind kind, const std::string& subject, const std::string& text,
                                        std::time_t now) {
    std::vector<Notice> out;
    flushMerged(now, out);
    Key key{kind, subject};
    auto [it, fresh] = m_open.try_emplace(key);
    it->second.text = text;
    if (!fresh) return out;
    it->second.since = now;
    if (kind == NoticeKind::MarketUnreachable && m_settings.unreachablePasses > 1) return out;
    tell(it->second, key, now, out);
    return out;
}

std::vector<Notice> NoticePolicy::passEnded(std::time_t now) {
    std::vector<Notice> out;
    for (auto& [key, open] : m_open) {
        if (open.told) continue;
        if (++open.passes >= m_settings.unreachablePasses) tell(open, key, now, out);
    }
    return out;
}

std::vector<Notice> NoticePolicy::cleared(NoticeKind kind, const std::string& subject, std::time_t now) {
    std::vector<Notice> out;
    flushMerged(now, out);
    auto it = m_open.find({kind, subject});
    if (it == m_open.end()) return out;
    bool told = it->second.told;
    m_open.erase(it);
    // Nobody heard of it, so nobody needs to hear it is over.
    if (told && enabled(kind))
        send(Notice{kind, NoticePhase::Cleared, now, subject, clearedText(kind, subject), {}}, out);
    return out;
}

std::vector<Notice> NoticePolicy::happened(NoticeKind kind, const std::string& subject, const std::string& text,
                                           std::time_t now) {
    std::vector<Notice> out;
    flushMerged(now, out);
    if (m_dayProblems.size() < kDayProblemsKept) m_dayProblems.push_back(text);
    if (enabled(kind)) send(Notice{kind, NoticePhase::Event, now, subject, text, {}}, out);
    return out;
}

std::vector<Notice> NoticePolicy::tick(std::time_t now, const Figures& figures) {
    std::vector<Notice> out;
    flushMerged(now, out);
    if (m_settings.reminderMinutes > 0 && !quiet(now)) {
        for (auto& [key, open] : m_open) {
            if (!open.told || open.nextReminder == 0 || now < open.nextReminder) continue;
            open.nextReminder = now + m_settings.reminderMinutes * 60;
            if (!enabled(key.first)) continue;
            long minutes = static_cast<long>((now - open.since) / 60);
            send(Notice{key.first,
                        NoticePhase::Reminder,
                        now,
                        key.second,
                        "仍未解决（已持续 " + std::to_string(minutes) + " 分钟）：" + open.text,
                        {}},
                 out);
        }
    } else if (m_settings.reminderMinutes <= 0) {
        for (auto& [key, open] : m_open) open.nextReminder = 0;
    }

    std::tm local = m_clock->localTime(now);
    long day = (local.tm_year + 1900L) * 1000 + local.tm_yday;
    int minute = local.tm_hour * 60 + local.tm_min;
    if (m_summaryDay < 0) {
        // Started after today's summary time: today's summary would tell of a day it did not see.
        m_summaryDay = (m_settings.summaryAt >= 0 && minute >= m_settings.summaryAt) ? day : day - 1;
    }
    if (m_settings.summaryAt >= 0 && day != m_summaryDay && minute >= m_settings.summaryAt) {
        m_summaryDay = day;
        std::vector<std::string> problems;
        problems.swap(m_dayProblems);
        if (enabled(NoticeKind::DailySummary)) {
            char date[16];
            std::strftime(date, sizeof date, "%Y-%m-%d", &local);
            std::string text = std::string("每日汇总 ") + date;
            std::string dayFigures = figures ? figures() : std::string();
            if (!dayFigures.empty()) text += "\n" + dayFigures;
            text += "\n今日问题：" + (problems.empty() ? std::string("无") : std::to_string(problems.size()) + " 个");
            for (const std::string& p : problems) text += "\n- " + p;
            send(Notice{NoticeKind::DailySummary, NoticePhase::Summary, now, {}, text, {}}, out);
        }
    }
    return out;
}

}  // namespace vartelo::notify
