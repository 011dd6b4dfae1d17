#include "app/data_dir_lock.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vartelo {

std::filesystem::path DataDirLock::lockFilePath(const std::filesystem::path& dataDir) {
    return dataDir / "vartelo.lock";
}

#ifdef _WIN32

DataDirLock::DataDirLock(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    // No sharing: a second open fails while this handle lives, and Windows closes
    // the handle when the process ends.
    HANDLE h = CreateFileW(lockFilePath(dataDir).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        m_state = (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) ? State::Busy : State::Failed;
        return;
    }
    m_handle = h;
    m_state = State::Held;
}

DataDirLock::~DataDirLock() {
    if (m_handle) CloseHandle(static_cast<HANDLE>(m_handle));
}

#else

DataDirLock::DataDirLock(const std::filesystem::path& dataDir) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    m_fd = ::open(lockFilePath(dataDir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_state = State::Failed;
        return;
    }
    // flock belongs to the open file description: a second open of the same file
    // conflicts even inside one process, and the kernel releases it on exit.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        m_state = (errno == EWOULDBLOCK) ? State::Busy : State::Failed;
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_state = State::Held;
}

DataDirLock::~DataDirLock() {
    if (m_fd >= 0) ::close(m_fd);
}

#endif

}  // namespace vartelo
