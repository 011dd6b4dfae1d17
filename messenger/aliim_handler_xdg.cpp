#include "messenger/aliim_handler.h"

namespace vartelo {

// Shared by every platform: the registry's command line on Windows and a .desktop
// Exec line here both put the program first. A quoted program path keeps its
// spaces (Windows installs live under "Program Files"); cutting it at the first
// space would store a path that never exists.
std::string firstCommandPiece(const std::string& command) {
    if (!command.empty() && command.front() == '"') {
        const auto close = command.find('"', 1);
        if (close != std::string::npos) return command.substr(1, close - 1);
    }
    return command.substr(0, command.find(' '));
}

}  // namespace vartelo

#ifndef _WIN32

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace vartelo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSchemeType = "x-scheme-handler/aliim";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path home() {
    return fs::path(environment("HOME"));
}

// An XDG base directory variable holds an absolute path; anything else is ignored
// in favour of the default, as the base directory rules ask.
fs::path baseDir(const char* name, const fs::path& fallback) {
    fs::path p(environment(name));
    return p.is_absolute() ? p : fallback;
}

std::vector<fs::path> baseDirList(const char* name, const std::string& fallback) {
    std::string value = environment(name);
    if (value.empty()) value = fallback;
    std::vector<fs::path> dirs;
    std::stringstream in(value);
    std::string piece;
    while (std::getline(in, piece, ':')) {
        fs::path p(piece);
        if (p.is_absolute()) dirs.push_back(p);
    }
    return dirs;
}

struct Places {
    std::vector<fs::path> mimeLists;        // in the order they are asked
    std::vector<fs::path> applicationDirs;  // where desktop files are looked up
};

Places places() {
    const fs::path configHome = baseDir("XDG_CONFIG_HOME", home() / ".config");
    const fs::path dataHome = baseDir("XDG_DATA_HOME", home() / ".local/share");
    const auto configDirs = baseDirList("XDG_CONFIG_DIRS", "/etc/xdg");
    const auto dataDirs = baseDirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");

    Places p;
    p.mimeLists.push_back(configHome / "mimeapps.list");
    p.mimeLists.push_back(dataHome / "applications" / "mimeapps.list");
    for (const auto& d : configDirs) p.mimeLists.push_back(d / "mimeapps.list");
    for (const auto& d : dataDirs) p.mimeLists.push_back(d / "applications" / "mimeapps.list");
    p.applicationDirs.push_back(dataHome / "applications");
    for (const auto& d : dataDirs) p.applicationDirs.push_back(d / "applications");
    return p;
}

std::string trimmed(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// The value of `key` in group `group` of a desktop-entry style file; nullopt
// when the file, the group or the key is missing.
std::optional<std::string> readKey(const fs::path& file, const std::string& group, const std::string& key) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line, current;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        if (current != group) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (trimmed(line.substr(0, eq)) == key) return trimmed(line.substr(eq + 1));
    }
    return std::nullopt;
}

std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> ids;
    std::stringstream in(value);
    std::string piece;
    while (std::getline(in, piece, ';')) {
        piece = trimmed(piece);
        if (!piece.empty()) ids.push_back(piece);
    }
    return ids;
}

// A desktop-file id names a file inside an applications directory, nothing else:
// an id from a list file must not lead the lookup elsewhere.
bool isPlainId(const std::string& id) {
    return id.size() > 8 && id.find('/') == std::string::npos && id.front() != '.' &&
           id.compare(id.size() - 8, 8, ".desktop") == 0;
}

// The string escapes of desktop entry values (\s \n \t \r \\).
std::string unescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += value[i];
                break;
        }
    }
    return out;
}

// An Exec line with its program in the form firstCommandPiece reads on every
// platform: unquoted, or in plain double quotes when it holds spaces. Desktop
// files quote with backslash escapes and double a literal %, which a stored
// client path must not keep.
std::string withPlainProgram(const std::string& exec) {
    std::string program;
    std::size_t i = 0;
    if (!exec.empty() && exec.front() == '"') {
        bool closed = false;
        for (i = 1; i < exec.size(); ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size()) {
                program += exec[++i];
            } else if (exec[i] == '"') {
                closed = true;
                ++i;
                break;
            } else {
                program += exec[i];
            }
        }
        if (!closed) return exec;
    } else {
        i = std::min(exec.find(' '), exec.size());
        program = exec.substr(0, i);
    }
    std::string unpercented;
    for (std::size_t k = 0; k < program.size(); ++k) {
        unpercented += program[k];
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
    }
    // A quote inside the program has no plain form; the line stays as written.
    if (unpercented.find('"') != std::string::npos) return exec;
    const std::string rest = exec.substr(i);
    if (unpercented.find(' ') != std::string::npos) return '"' + unpercented + '"' + rest;
    return unpercented + rest;
}

// The Exec line of the installed desktop file `id`; the first applications
// directory holding the file decides, even when that file is hidden.
std::optional<std::string> execOf(const std::string& id, const Places& p) {
    if (!isPlainId(id)) return std::nullopt;
    for (const auto& dir : p.applicationDirs) {
        const fs::path file = dir / id;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        if (readKey(file, "Desktop Entry", "Hidden").value_or("") == "true") return std::nullopt;
        auto exec = readKey(file, "Desktop Entry", "Exec");
        if (!exec || exec->empty()) return std::nullopt;
        return withPlainProgram(unescapeValue(*exec));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> registeredAliimCommand() {
    const Places p = places();
    // Defaults first in every list file, then the added associations; an id that a
    // more important list removed is not taken from a less important one.
    for (const auto& list : p.mimeLists) {
        for (const auto& id : splitList(readKey(list, "Default Applications", kSchemeType).value_or(""))) {
            if (auto exec = execOf(id, p)) return exec;
        }
    }
    std::set<std::string> removed;
    for (const auto& list : p.mimeLists) {
        for (const auto& id : splitList(readKey(list, "Removed Associations", kSchemeType).value_or(""))) {
            removed.insert(id);
        }
        for (const auto& id : splitList(readKey(list, "Added Associations", kSchemeType).value_or(""))) {
            if (removed.count(id)) continue;
            if (auto exec = execOf(id, p)) return exec;
        }
    }
    // Desktops that only ran update-desktop-database know the handler from the cache.
    for (const auto& dir : p.applicationDirs) {
        for (const auto& id : splitList(readKey(dir / "mimeinfo.cache", "MIME Cache", kSchemeType).value_or(""))) {
            if (removed.count(id)) continue;
            if (auto exec = execOf(id, p)) return exec;
        }
    }
    return std::nullopt;
}

}  // namespace vartelo

#endif  // _WIN32
