#pragma once
// What tells one state of a file from another without reading it: what the
// store's kept connections and the settings cache compare before trusting
// what they hold.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vartelo {

struct FileStamp {
    bool exists = false;
    bool regular = false;
    std::uint64_t device = 0, inode = 0, size = 0;  // on Windows the volume serial and the file index
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && regular == o.regular && device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
};

// A missing file gives a stamp with exists false; nullopt when the file cannot
// be looked at (then nothing held may be trusted).
std::optional<FileStamp> fileStampOf(const std::filesystem::path& file);

// A table file with its write-ahead log (the file's name with "-wal"), where
// commits wait for a checkpoint: a write by anyone changes one or the other.
struct TableStamp {
    FileStamp file;
    FileStamp log;
    bool operator==(const TableStamp& o) const { return file == o.file && log == o.log; }
};
std::optional<TableStamp> tableStampOf(const std::filesystem::path& table);

// Whether the file's last change is older than the file system's clock step:
// a change in place within that step could keep its size and times, so a read
// taken sooner must not be kept.
bool fileSettledLongAgo(const FileStamp& stamp);

}  // namespace vartelo
