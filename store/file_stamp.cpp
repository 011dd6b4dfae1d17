#include "store/file_stamp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vartelo {

std::optional<FileStamp> fileStampOf(const std::filesystem::path& file) {
    FileStamp stamp;
#ifdef _WIN32
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return stamp;
    if (ec) return std::nullopt;
    stamp.exists = true;
    stamp.regular = status.type() == std::filesystem::file_type::regular;
    if (!stamp.regular) return stamp;
    stamp.size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
#else
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return stamp;
        return std::nullopt;
    }
    stamp.exists = true;
    stamp.regular = S_ISREG(st.st_mode);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
    return stamp;
}

bool fileSettledLongAgo(const FileStamp& stamp) {
    if (!stamp.exists) return true;
    // The same clock the stamp's times come from.
#ifdef _WIN32
    const auto clockNow = std::filesystem::file_time_type::clock::now();
#else
    const auto clockNow = std::chrono::system_clock::now();
#endif
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(clockNow.time_since_epoch()).count();
    constexpr std::int64_t kClockStepNs = 2'000'000'000;  // FAT keeps times in 2 s steps
    return now - std::max(stamp.modifiedNs, stamp.changedNs) > kClockStepNs;
}

}  // namespace vartelo
