#pragma once
// Unix-domain stream sockets of the window service, owned by one user: the
// service listens with owner-only permissions and each side refuses a peer that
// runs as another user.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vartelo {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// True when the process at the other end runs as the same user as we do.
bool peerIsSameUser(int fd);

// Connects to the socket; every later read and write on it gives up after
// ioLimit. Invalid when nobody listens there or the listener is another user.
UniqueFd connectLocal(const std::filesystem::path& path, std::chrono::milliseconds ioLimit);

// Listens on path with permissions 0600. A stale socket file left by a dead
// service is replaced; a live service or any other kind of file there is not.
UniqueFd listenLocal(const std::filesystem::path& path, std::string& error);

bool writeAll(int fd, std::string_view data);

// Reads up to the next '\n' (not included), keeping what follows in buffer.
// nullopt at end of stream, on error or time-out, or past maxLength.
std::optional<std::string> readLine(int fd, std::string& buffer, std::size_t maxLength = 1 << 20);

}  // namespace vartelo
