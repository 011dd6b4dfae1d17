#pragma once
// The program's event log: one line per event with the local time, UTF-8, in
// log/ of the data directory, rotated by size. Lines are handed to a writer
// thread, so a delivery pass never waits for the disk. The last few hundred
// events are also kept in memory for the 运行日志 page.
//
// Nothing that carries a card number or a card secret is ever given to it: its
// callers pass order numbers, items, quantities and buyers, never a text sent.
// Those come from outside (a nick, a robot's answer), so every control
// character is written escaped: an event is always exactly one line.

#include <atomic>
#include <cstddef>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace vartelo {
namespace detail {
class FlushMark;
}
}  // namespace vartelo

namespace vartelo {

class Clock;

enum class EventKind { Program, Delivery, Problem, Error };

// The tag written in the line ("程序", "发货", "问题", "错误").
const char* eventKindTag(EventKind kind);

// The text with CR, LF and every other control character (and the Unicode
// line and paragraph separators) written as an escape: "\n", "\x1b", "\u2028".
std::string escapedLogText(std::string_view text);

struct LoggedEvent {
    std::time_t at = 0;
    EventKind kind = EventKind::Program;
    std::string text;
};

class EventLog {
public:
    static constexpr std::size_t kFileBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kFiles = 3;
    static constexpr std::size_t kKeptInMemory = 500;
    static constexpr const char* kFileName = "vartelo.log";

    // The directory is created when missing. A directory that cannot be
    // written leaves the log in memory only.
    explicit EventLog(std::filesystem::path directory, std::size_t fileBytes = kFileBytes, std::size_t files = kFiles);
    // Each line's time from the clock.
    EventLog(std::filesystem::path directory, const Clock& clock, std::size_t fileBytes = kFileBytes,
             std::size_t files = kFiles);
    ~EventLog();  // writes out what is queued
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void write(EventKind kind, const std::string& text);
    // Newest first.
    std::vector<LoggedEvent> recent() const;
    // Blocks until every line written so far is in the file (tests, the end),
    // or a few seconds have passed without the writer getting there (a disk
    // that fails must not hold up the end).
    void flush();

    const std::filesystem::path& directory() const { return m_directory; }
    bool writesFiles() const { return m_logger != nullptr; }
    unsigned long revision() const { return m_revision.load(); }

private:
    std::filesystem::path m_directory;
    const Clock& m_clock;
    std::shared_ptr<void> m_pool;  // the writer thread, kept alive with the logger
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<detail::FlushMark> m_flushMark;
    std::atomic<unsigned long long> m_handed{0};  // lines given to the logger
    mutable std::mutex m_lock;
    std::deque<LoggedEvent> m_recent;
    std::atomic<unsigned long> m_revision{0};
};

}  // namespace vartelo
