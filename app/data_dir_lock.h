#pragma once
// An exclusive lock on a data directory, held while this object lives. Two
// programs on one data directory would each deliver the same pending order, so
// the second must not touch the tables. The operating system drops the lock
// when the holder ends, however it ends: no stale lock survives a crash.

#include <filesystem>

namespace vartelo {

class DataDirLock {
public:
    enum class State {
        Held,    // this process holds the directory
        Busy,    // another process holds it
        Failed,  // the directory or its lock file could not be created or opened
    };

    explicit DataDirLock(const std::filesystem::path& dataDir);
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    State state() const { return m_state; }
    static std::filesystem::path lockFilePath(const std::filesystem::path& dataDir);

private:
    State m_state = State::Failed;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

}  // namespace vartelo
