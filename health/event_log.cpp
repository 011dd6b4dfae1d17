#include "health/event_log.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <thread>

#include "health/event_log_file.h"

namespace vartelo {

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

EventLog::EventLog(std::filesystem::path directory, std::size_t fileBytes, std::size_t files)
    : m_directory(std::move(directory)) {
    try {
        std::filesystem::create_directories(m_directory);
        auto sink = openEventLogFile(m_directory / kFileName, fileBytes, files);
        // A pool of its own rather than spdlog's global registry: every log
        // (a test may make several) owns its writer thread and ends it.
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        // Blocking when the queue is full loses no line; 8192 lines queued
        // means the disk is far behind, and then waiting is the lesser harm.
        auto logger = std::make_shared<spdlog::async_logger>("vartelo", std::move(sink), pool,
                                                             spdlog::async_overflow_policy::block);
        logger->set_pattern("%Y-%m-%d %H:%M:%S %v");
        logger->set_level(spdlog::level::info);
        // Flushed by the writer thread after each line, so that the file tells
        // what happened even when the program is killed a moment later.
        logger->flush_on(spdlog::level::info);
        m_pool = pool;
        m_logger = std::move(logger);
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

void EventLog::write(EventKind kind, const std::string& text) {
    {
        std::lock_guard guard(m_lock);
        m_recent.push_front(LoggedEvent{std::time(nullptr), kind, text});
        if (m_recent.size() > kKeptInMemory) m_recent.pop_back();
    }
    ++m_revision;
    if (!m_logger) return;
    try {
        // The text goes in as an argument, never as the format: a brace in an
        // item title must not be read as a placeholder.
        m_logger->log(levelOf(kind), "[{}] {}", eventKindTag(kind), text);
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
        m_logger->flush();
        // An async flush is queued behind the lines; wait until the writer
        // has taken every message off the queue.
        auto* pool = static_cast<spdlog::details::thread_pool*>(m_pool.get());
        while (pool->queue_size() > 0) std::this_thread::yield();
        // The writer may still hold the last message; the sink's own lock
        // waits for it.
        for (auto& sink : m_logger->sinks()) sink->flush();
    } catch (const std::exception&) {
    }
}

}  // namespace vartelo
