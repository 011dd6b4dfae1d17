#include "health/event_log_file.h"

#include <spdlog/sinks/rotating_file_sink.h>

#include <type_traits>

namespace vartelo {

// spdlog takes file names in its own string type; a narrow one would be read
// in the ANSI code page on Windows, so the Windows build must give spdlog wide
// names (SPDLOG_WCHAR_FILENAMES), the same type as the path's own.
static_assert(std::is_same_v<spdlog::filename_t, std::filesystem::path::string_type>,
              "spdlog must take file names as the platform's native path strings (SPDLOG_WCHAR_FILENAMES on Windows)");

std::shared_ptr<spdlog::sinks::sink> openEventLogFile(const std::filesystem::path& file, std::size_t fileBytes,
                                                      std::size_t files) {
    return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.native(), fileBytes, files);
}

}  // namespace vartelo
