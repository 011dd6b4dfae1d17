// The notice policy over whole timelines, minute by minute, on a fixed local
// clock (UTC stands in for local time).

#include "notify/notice_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vartelo::notify {
namespace {

// Only the policy's reading of local time comes from it; the moments come with each call.
const FixedClock utc = FixedClock::inUtc(0);

std::time_t at(int hour, int minute) {
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 11;
    day.tm_mday = 13;
    return timegm(&day) + hour * 3600 + minute * 60;
}

enum class Act { Begin, Clear, Pass };

struct Step {
    int minute;  // from the timeline's start
    Act act;
    NoticeKind kind = NoticeKind::LoginEnded;
    std::string subject = {};
};

struct Timeline {
    const char* name;
    int startHour;
    int minutes;
    PolicySettings settings;
    std::vector<Step> steps;
    std::map<NoticePhase, int> expected;
};

std::vector<Notice> play(const Timeline& t) {
    NoticePolicy policy(t.settings, utc);
    std::vector<Notice> sent;
    auto take = [&](std::vector<Notice> v) { sent.insert(sent.end(), v.begin(), v.end()); };
    std::time_t start = at(t.startHour, 0);
    for (int m = 0; m <= t.minutes; ++m) {
        std::time_t now = start + m * 60;
        for (const Step& s : t.steps) {
            if (s.minute != m) continue;
            switch (s.act) {
                case Act::Begin:
                    take(policy.began(s.kind, s.subject, "问题 " + std::to_string(m), now));
                    break;
                case Act::Clear:
                    take(policy.cleared(s.kind, s.subject, now));
                    break;
                case Act::Pass:
                    take(policy.passEnded(now));
                    break;
            }
        }
        take(policy.tick(now, [] { return std::string("今日发货 3 单"); }));
    }
    return sent;
}

std::vector<Step> flaps(int changes, int every) {
    std::vector<Step> steps;
    for (int i = 0; i < changes; ++i)
        steps.push_back({i * every, i % 2 ? Act::Clear : Act::Begin, NoticeKind::MessengerFailing});
    return steps;
}

std::vector<Step> passes(int from, int count) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) steps.push_back({from + i, Act::Pass});
    return steps;
}

std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

PolicySettings with(std::function<void(PolicySettings&)> change) {
    PolicySettings s;
    s.summaryAt = -1;
    change(s);
    return s;
}

const Timeline kTimelines[] = {
    {"ThreeHourProblem",
     9,
     240,
     with([](PolicySettings&) {}),
     {{0, Act::Begin}, {180, Act::Clear}},
     {{NoticePhase::Began, 1}, {NoticePhase::Reminder, 2}, {NoticePhase::Cleared, 1}}},
    {"ThreeHoursWithoutReminders",
     9,
     240,
     with([](PolicySettings& s) { s.reminderMinutes = 0; }),
     {{0, Act::Begin}, {180, Act::Clear}},
     {{NoticePhase::Began, 1}, {NoticePhase::Cleared, 1}}},
    {"ReminderEvery30Minutes",
     9,
     240,
     with([](PolicySettings& s) { s.reminderMinutes = 30; }),
     {{0, Act::Begin}, {180, Act::Clear}},
     {{NoticePhase::Began, 1}, {NoticePhase::Reminder, 5}, {NoticePhase::Cleared, 1}}},
    // Quiet 22:00-07:00: the first message at 23:00 goes at once, reminders
    // wait for 07:00, then come hourly; the clearing is not held.
    {"QuietHoursHoldRemindersOnly",
     23,
     660,
     with([](PolicySettings& s) {
         s.quietFrom = 22 * 60;
         s.quietUntil = 7 * 60;
     }),
     {{0, Act::Begin}, {630, Act::Clear}},
     {{NoticePhase::Began, 1}, {NoticePhase::Reminder, 3}, {NoticePhase::Cleared, 1}}},
    {"SwitchedOffKindIsSilent",
     9,
     240,
     with([](PolicySettings& s) { s.disabled.insert(NoticeKind::LoginEnded); }),
     {{0, Act::Begin}, {180, Act::Clear}},
     {}},
    {"ShortOutageIsNotTold",
     9,
     60,
     with([](PolicySettings&) {}),
     join({{0, Act::Begin, NoticeKind::MarketUnreachable}, {3, Act::Clear, NoticeKind::MarketUnreachable}},
          passes(0, 2)),
     {}},
    {"OutageLastingThreePasses",
     9,
     60,
     with([](PolicySettings&) {}),
     join({{0, Act::Begin, NoticeKind::MarketUnreachable}, {30, Act::Clear, NoticeKind::MarketUnreachable}},
          passes(0, 5)),
     {{NoticePhase::Began, 1}, {NoticePhase::Cleared, 1}}},
    {"DailySummaryOnce",
     20,
     180,
     with([](PolicySettings& s) { s.summaryAt = 21 * 60; }),
     {{10, Act::Begin, NoticeKind::StockLow, "点券"}},
     {{NoticePhase::Began, 1}, {NoticePhase::Reminder, 2}, {NoticePhase::Summary, 1}}},
};

class PolicyTimeline : public ::testing::TestWithParam<Timeline> {};

TEST_P(PolicyTimeline, SendsWhatIsExpected) {
    std::map<NoticePhase, int> counted;
    for (const Notice& n : play(GetParam())) ++counted[n.phase];
    EXPECT_EQ(counted, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Timelines, PolicyTimeline, ::testing::ValuesIn(kTimelines),
                         [](const auto& info) { return std::string(info.param.name); });

std::size_t mostInAnyHour(const std::vector<Notice>& sent) {
    std::size_t most = 0;
    for (const Notice& first : sent) {
        most = std::max<std::size_t>(most, std::count_if(sent.begin(), sent.end(), [&](const Notice& n) {
                                         return n.at >= first.at && n.at < first.at + 3600;
                                     }));
    }
    return most;
}

// 20 changes in an hour stay within the cap, and nothing is lost: every
// change is in a message of its own or in the merged one.
TEST(PolicyCap, FlappingStaysWithinTheCapAndLosesNothing) {
    for (int cap : {1, 4, 6, 12}) {
        Timeline t{"flap", 9, 240, with([cap](PolicySettings& s) { s.capPerHour = cap; }), flaps(20, 3), {}};
        std::vector<Notice> sent = play(t);
        EXPECT_LE(mostInAnyHour(sent), static_cast<std::size_t>(cap)) << "cap " << cap;
        int told = 0;
        for (const Notice& n : sent) {
            if (n.phase == NoticePhase::Merged)
                told += static_cast<int>(n.fields.size());
            else
                ++told;
        }
        EXPECT_EQ(told, 20) << "cap " << cap;
    }
}

TEST(PolicySummary, CountsTheDaysProblemsAndStartsAfresh) {
    NoticePolicy policy(with([](PolicySettings& s) {
                            s.summaryAt = 21 * 60;
                            s.reminderMinutes = 0;
                        }),
                        utc);
    policy.tick(at(8, 0));
    policy.began(NoticeKind::LoginEnded, "", "登录失效，请重新登录淘宝", at(9, 0));
    policy.cleared(NoticeKind::LoginEnded, "", at(9, 5));
    EXPECT_FALSE(policy.summaryDue(at(20, 59)));
    EXPECT_TRUE(policy.summaryDue(at(21, 0)));
    auto evening = policy.tick(at(21, 0), [] { return std::string("今日发货 7 单，发出卡密 9 张"); });
    EXPECT_FALSE(policy.summaryDue(at(21, 1)));
    ASSERT_EQ(evening.size(), 1u);
    EXPECT_NE(evening[0].text.find("今日发货 7 单"), std::string::npos);
    EXPECT_NE(evening[0].text.find("今日问题：1 个"), std::string::npos);
    EXPECT_NE(evening[0].text.find("登录失效"), std::string::npos);
    EXPECT_TRUE(policy.tick(at(21, 1)).empty());
    auto next = policy.tick(at(21, 0) + 86400);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next[0].text.find("今日问题：无"), std::string::npos);
}

}  // namespace
}  // namespace vartelo::notify
