#include "store/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vartelo {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A file that must not exist yet: never write into one that happens to carry
// the temporary name.
std::FILE* createNewFile(const std::filesystem::path& path) {
#ifdef _WIN32
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "wb");
    if (f == nullptr) _close(fd);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) ::close(fd);
#endif
    return f;
}

std::string lastErrno() {
    return std::strerror(errno);
}

bool syncFile(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return ::fsync(fileno(f)) == 0;
#endif
}

void syncDirectory([[maybe_unused]] const std::filesystem::path& dir) {
#ifndef _WIN32
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

#ifdef _WIN32

// Why a replace failed, in words a seller can act on; the system's own text
// would come in the language and code page of the system.
std::string windowsErrorText(DWORD code) {
    switch (code) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return "the file is open in another program";
        case ERROR_ACCESS_DENIED:
            return "access denied (the file is open in another program, or may not be replaced)";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        case ERROR_PATH_NOT_FOUND:
            return "the folder does not exist";
        default:
            return "Windows error " + std::to_string(code);
    }
}

bool isReadOnly(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    // A file the seller made read-only stays as it is: its old text is kept
    // and the message says why.
    if (isReadOnly(to)) {
        error = "the file is read-only";
        return false;
    }
    // A reader (an editor, a virus scanner, the indexer, the program itself
    // checking the file) that holds the file for a moment makes the rename
    // fail; it is tried again for about a second before that counts. The
    // pauses vary, so that a reader that comes back at a steady beat is not
    // met at the same moment every time.
    std::minstd_rand pause(std::random_device{}());
    DWORD code = ERROR_SUCCESS;
    for (DWORD waited = 0;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        code = GetLastError();
        const bool inUse = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                           code == ERROR_LOCK_VIOLATION || code == ERROR_USER_MAPPED_FILE;
        if (!inUse || waited >= 1000) break;
        const DWORD ms = 5 + static_cast<DWORD>(pause() % 40);
        Sleep(ms);
        waited += ms;
    }
    error = windowsErrorText(code);
    return false;
}

#else

bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) error = ec.message();
    return !ec;
}

#endif

// The file a chain of symbolic links ends at, so that a write replaces the
// file the link names and the link stays a link. A dangling link ends at the
// name it holds (created there). nullopt for a loop.
std::optional<std::filesystem::path> followLinks(std::filesystem::path path, std::error_code& ec) {
    for (int hops = 0; hops < 40; ++hops) {
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
        const auto target = std::filesystem::read_symlink(path, ec);
        if (ec) return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::nullopt;
}

}  // namespace

bool publishNewFile(const std::filesystem::path& made, const std::filesystem::path& path, std::string& error) {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that exists.
    if (!MoveFileExW(made.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? "the file exists" : windowsErrorText(code);
        return false;
    }
#else
    // link() never replaces: a file another process made meanwhile is kept.
    if (::link(made.c_str(), path.c_str()) != 0) {
        error = errno == EEXIST ? "the file exists" : lastErrno();
        return false;
    }
    std::error_code ec;
    std::filesystem::remove(made, ec);
#endif
    syncDirectory(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
    return true;
}

bool writeFileAtomically(const std::filesystem::path& linkOrFile, const std::string& bytes, std::string& error) {
    std::error_code ec;
    const auto followed = followLinks(linkOrFile, ec);
    if (!followed) {
        error = ec ? ec.message() : "too many levels of symbolic links";
        return false;
    }
    const std::filesystem::path& path = *followed;
    if (std::filesystem::is_directory(path, ec)) {
        error = "it is a directory";
        return false;
    }
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    auto temp = path;
    temp += ".tmp-" + std::to_string(std::random_device{}());
    {
        FileHandle f(createNewFile(temp));
        if (!f) {
            error = "cannot create a file in its folder: " + lastErrno();
            return false;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
        if (!written || !syncFile(f.get())) {
            error = "cannot write the new text: " + lastErrno();
            f.reset();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    if (!renameOver(temp, path, error)) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    syncDirectory(dir);
    return true;
}

}  // namespace vartelo
