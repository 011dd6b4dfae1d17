#include "store/file_stamp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vartelo {

#ifdef _WIN32
namespace {
// Windows counts 100 ns steps from 1601; the stamps count from 1970 as elsewhere.
std::int64_t nsSinceUnixEpoch(std::int64_t fileTime) {
    constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000;
    return (fileTime - kUnixEpochInFileTime) * 100;
}
}  // namespace
#endif

std::optional<TableStamp> tableStampOf(const std::filesystem::path& table) {
    std::filesystem::path log = table;
    log += "-wal";
    const auto file = fileStampOf(table);
    const auto logStamp = fileStampOf(log);
    if (!file || !logStamp) return std::nullopt;
    return TableStamp{*file, *logStamp};
}

std::optional<FileStamp> fileStampOf(const std::filesystem::path& file) {
    FileStamp stamp;
#ifdef _WIN32
    // The file's identity (volume and file index) as well as its times: a
    // replace by rename within the clock's step keeps the size and may keep the
    // times, but it is another file. Opened for its attributes only, which no
    // other program's sharing mode refuses, and with every sharing allowed so
    // that a writer is not held up.
    const HANDLE h =
        CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return stamp;
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    const bool known =
        GetFileInformationByHandle(h, &info) && GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(h);
    if (!known) return std::nullopt;
    stamp.exists = true;
    stamp.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modifiedNs = nsSinceUnixEpoch(basic.LastWriteTime.QuadPart);
    stamp.changedNs = nsSinceUnixEpoch(basic.ChangeTime.QuadPart);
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
    FILETIME clockNow{};
    GetSystemTimePreciseAsFileTime(&clockNow);
    const std::int64_t now =
        nsSinceUnixEpoch((static_cast<std::int64_t>(clockNow.dwHighDateTime) << 32) | clockNow.dwLowDateTime);
#else
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
#endif
    constexpr std::int64_t kClockStepNs = 2'000'000'000;  // FAT keeps times in 2 s steps
    return now - std::max(stamp.modifiedNs, stamp.changedNs) > kClockStepNs;
}

}  // namespace vartelo
