#pragma once
// The event log's rotating file, opened by its path as the operating system
// names it: on Windows a wide name, so that a data folder whose name the ANSI
// code page cannot spell (C:\Users\张三\...) still gets its log file.

#include <spdlog/sinks/sink.h>

#include <cstddef>
#include <filesystem>
#include <memory>

namespace vartelo {

// Throws (spdlog's exception) when the file cannot be opened.
std::shared_ptr<spdlog::sinks::sink> openEventLogFile(const std::filesystem::path& file, std::size_t fileBytes,
                                                      std::size_t files);

}  // namespace vartelo
