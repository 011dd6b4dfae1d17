#include "health/event_log.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "health/event_log_file.h"
#include "health/event_log_files.h"
#include "store/clock.h"

namespace vartelo {

namespace detail {

// The logger's last sink: the writer hands it each line after the file got
// it, and flushes it after the file. Its flush thus tells how many lines are
// in the file for sure.
class FlushMark final : public spdlog::sinks::base_sink<std::mutex> {
public:
    bool waitFor(unsigned long long lines, std::chrono::milliseconds limit) {
        std::unique_lock guard(m_lock);
        return m_flushed.wait_for(guard, limit, [&] { return m_flushedLines >= lines; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg&) override { ++m_seen; }
    void flush_() override {
        {
            std::lock_guard guard(m_lock);
            m_flushedLines = m_seen;
        }
        m_flushed.notify_all();
    }

private:
    unsigned long long m_seen = 0;  // under the base sink's own lock
    std::mutex m_lock;
    std::condition_variable m_flushed;
    unsigned long long m_flushedLines = 0;
};

}  // namespace detail

std::string escapedLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            out += "\\u0085";  // NEL
            ++i;
        } else if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const char* eventKindTag(EventKind kind) {
    switch (kind) {
        case EventKind::Program:
            return "程序";
        case EventKind::Delivery:
            return "发货";
        case EventKind::Problem:
            return "问题";
        case EventKind::Error:
            return "错误";
    }
    return "";
}

namespace {

spdlog::level::level_enum levelOf(EventKind kind) {
    switch (kind) {
        case EventKind::Problem:
            return spdlog::level::warn;
        case EventKind::Error:
            return spdlog::level::err;
        default:
            return spdlog::level::info;
    }
}

}  // namespace

namespace {

// "2026-12-14 07:42:19 [发货] text", as the pattern below writes it; nullopt
// for anything else (a line cut short by a crash, a foreign line).
std::optional<LoggedEvent> parseLine(const std::string& line) {
    std::tm at{};
    int consumed = 0;
    if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %n", &at.tm_year, &at.tm_mon, &at.tm_mday, &at.tm_hour,
                    &at.tm_min, &at.tm_sec, &consumed) != 6 ||
        consumed == 0)
        return std::nullopt;
    at.tm_year -= 1900;
    at.tm_mon -= 1;
    at.tm_isdst = -1;
    std::string_view rest(line);
    rest.remove_prefix(static_cast<std::size_t>(consumed));
    if (rest.empty() || rest.front() != '[') return std::nullopt;
    const auto close = rest.find("] ");
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view tag = rest.substr(1, close - 1);
    LoggedEvent event;
    bool known = false;
    for (EventKind kind : {EventKind::Program, EventKind::Delivery, EventKind::Problem, EventKind::Error}) {
        if (tag == eventKindTag(kind)) {
            event.kind = kind;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    event.at = std::mktime(&at);
    if (event.at == static_cast<std::time_t>(-1)) return std::nullopt;
    event.text = std::string(rest.substr(close + 2));
    if (!event.text.empty() && event.text.back() == '\r') event.text.pop_back();
    return event;
}

// The rotated files newest first: vartelo.log, vartelo.1.log, vartelo.2.log ...
std::vector<std::filesystem::path> logFilesNewestFirst(const std::filesystem::path& directory, std::size_t files) {
    const std::filesystem::path base(EventLog::kFileName);
    std::vector<std::filesystem::path> paths{directory / base};
    for (std::size_t i = 1; i <= files; ++i) {
        paths.push_back(directory / (base.stem().string() + "." + std::to_string(i) + base.extension().string()));
    }
    return paths;
}

}  // namespace

std::vector<LoggedEvent> readLoggedEvents(const std::filesystem::path& directory, std::size_t files,
                                          std::size_t count) {
    std::vector<LoggedEvent> newestFirst;
    for (const auto& path : logFilesNewestFirst(directory, files)) {
        if (newestFirst.size() >= count) break;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::vector<LoggedEvent> lines;
        for (std::string line; std::getline(in, line);) {
            if (auto event = parseLine(line)) lines.push_back(std::move(*event));
        }
        for (auto it = lines.rbegin(); it != lines.rend() && newestFirst.size() < count; ++it) {
            newestFirst.push_back(std::move(*it));
        }
    }
    return newestFirst;
}

EventLog::EventLog(std::filesystem::path directory, std::size_t fileBytes, std::size_t files)
    : EventLog(std::move(directory), systemClock(), fileBytes, files) {}

EventLog::EventLog(std::filesystem::path directory, const Clock& clock, std::size_t fileBytes, std::size_t files)
    : m_directory(std::move(directory)), m_clock(clock) {
    // The 运行日志 page shows what happened before this start as well.
    for (LoggedEvent& event : readLoggedEvents(m_directory, files, kKeptInMemory)) {
        m_recent.push_back(std::move(event));
    }
    try {
        std::filesystem::create_directories(m_directory);
        auto sink = openEventLogFile(m_directory / kFileName, fileBytes, files);
        auto mark = std::make_shared<detail::FlushMark>();
        // A pool of its own rather than spdlog's global registry: every log
        // (a test may make several) owns its writer thread and ends it.
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        // Blocking when the queue is full loses no line; 8192 lines queued
        // means the disk is far behind, and then waiting is the lesser harm.
        auto logger = std::make_shared<spdlog::async_logger>("vartelo", spdlog::sinks_init_list{sink, mark}, pool,
                                                             spdlog::async_overflow_policy::block);
        logger->set_pattern("%v");
        logger->set_level(spdlog::level::info);
        // Flushed by the writer thread after each line, so that the file tells
        // what happened even when the program is killed a moment later.
        logger->flush_on(spdlog::level::info);
        m_pool = pool;
        m_logger = std::move(logger);
        m_flushMark = std::move(mark);
    } catch (const std::exception&) {
        m_logger.reset();
        m_pool.reset();
    }
}

EventLog::~EventLog() {
    flush();
    // The logger goes before its pool, whose destructor joins the writer.
    m_logger.reset();
    m_pool.reset();
}

void EventLog::write(EventKind kind, const std::string& raw) {
    const std::string text = escapedLogText(raw);
    const std::time_t at = m_clock.now();
    {
        std::lock_guard guard(m_lock);
        m_recent.push_front(LoggedEvent{at, kind, text});
        if (m_recent.size() > kKeptInMemory) m_recent.pop_back();
    }
    ++m_revision;
    if (!m_logger) return;
    try {
        // The text goes in as an argument, never as the format: a brace in an
        // item title must not be read as a placeholder.
        // The line's time is the clock's, not the writer's, so that a line reads
        // as the event the page shows.
        m_logger->log(levelOf(kind), "{} [{}] {}", sortableLocalTime(m_clock.localTime(at)), eventKindTag(kind), text);
        ++m_handed;
    } catch (const std::exception&) {
        // A full disk must not end a delivery pass.
    }
}

std::vector<LoggedEvent> EventLog::recent() const {
    std::lock_guard guard(m_lock);
    return {m_recent.begin(), m_recent.end()};
}

void EventLog::flush() {
    if (!m_logger) return;
    try {
        const unsigned long long lines = m_handed.load();
        // Queued behind the lines handed so far; the writer flushes the file,
        // then the mark.
        m_logger->flush();
        m_flushMark->waitFor(lines, std::chrono::seconds(5));
    } catch (const std::exception&) {
    }
}

}  // namespace vartelo
