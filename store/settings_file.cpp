/*
 * Reads and writes single key=value settings in an INI-style text file. Every read goes through
 * content(), which caches the whole text under the file's stamp. It keeps that text only when the
 * stamp was the same before and after the read and passes fileSettledLongAgo. parse() splits the
 * text into lines and keeps each raw line, so a write rewrites only the one entry it changes.
 * writeSetting rejects names and values that would break the line structure, edits or inserts one
 * line, keeps the byte order mark and line-break style, and replaces the whole file atomically.
 */
#include "store/settings_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "store/atomic_file.h"
#include "store/file_stamp.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "store/utf8_path.h"

namespace vartelo {

namespace {

constexpr std::size_t kMaxValueBytes = SettingsFile::kMaxValueBytes;

std::FILE* openForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    // Every sharing allowed: the file is read while another program (the
    // command-line tool, a second window) may replace it, and a reader that
    // refused deletion would make that replace fail.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // Once converted, the descriptor owns the handle. A failure before that closes the handle
    // itself; a failure after closes the descriptor, which closes the handle with it.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (f == nullptr) _close(fd);
    return f;
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// nullopt when the file exists but cannot be read; empty text when it is missing.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    // A failed existence check counts as unreadable (nullopt). A file that is simply missing reads
    // as an empty settings file.
    if (!std::filesystem::exists(path, ec)) return ec ? std::nullopt : std::optional<std::string>(std::string());
    FileHandle f(openForReading(path));
    if (!f) return std::nullopt;
    std::string content;
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) content.append(buffer, n);
    // A read error partway returns nullopt, not the partial text, so writeSetting never rebuilds
    // the file from a truncated copy.
    if (std::ferror(f.get())) return std::nullopt;
    return content;
}

std::string trim(std::string_view s) {
    // Only space and tab count as blanks here; parse has already dropped a line's trailing '\r'
    // before it trims.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// Profile names match without regard to ASCII case, as the Windows profile
// functions do; Chinese names compare byte for byte.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Line {
    enum class Kind { Section, Entry, Other } kind = Kind::Other;
    std::string name;   // section or key
    std::string value;  // entry value
    std::string raw;    // the line as it stands in the file, without its line break
};

std::vector<Line> parse(const std::string& content, bool& crlf) {
    std::vector<Line> lines;
    // Set true if any line ends in "\r\n"; writeSetting then writes every line with that ending.
    crlf = false;
    std::size_t pos = 0;
    // A UTF-8 byte order mark left by an editor is not part of the first line.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        std::string raw = content.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
            crlf = true;
        }
        // A final line without '\n' leaves end at size(), so pos passes the end and the loop
        // stops. "a\n" gives one line, not a trailing empty one.
        pos = end + 1;
        Line line;
        line.raw = raw;
        const std::string t = trim(raw);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            if (close != std::string::npos) {
                line.kind = Line::Kind::Section;
                // Text after the first ']' is ignored: "[ Main ] x" names the section "Main". A
                // '[' without ']' stays Kind::Other.
                line.name = trim(std::string_view(t).substr(1, close - 1));
            }
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            const auto eq = t.find('=');
            // t is trimmed, so eq == 0 means a line like "=x" with no name, which stays
            // Kind::Other.
            if (eq != std::string::npos && eq > 0) {
                line.kind = Line::Kind::Entry;
                line.name = trim(std::string_view(t).substr(0, eq));
                line.value = trim(std::string_view(t).substr(eq + 1));
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Cut at the byte limit, but never inside a UTF-8 character.
std::string limitValue(std::string value) {
    if (value.size() <= kMaxValueBytes) return value;
    std::size_t cut = kMaxValueBytes;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
    return value;
}

bool hasLineBreakOrNul(std::string_view s) {
    // The view is given length 3 so that the NUL is part of the set; a bare literal would end at
    // it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

bool replaceAtomically(const std::filesystem::path& path, const std::string& content, std::string& error) {
    std::error_code ec;
    // Creating the directory first lets the first write into a new data directory succeed.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    if (writeFileAtomically(path, content, error)) return true;
    error = "cannot replace " + utf8OfPath(path) + ": " + error;
    return false;
}

}  // namespace

SettingsFile::SettingsFile(std::filesystem::path path) : m_path(std::move(path)) {}

std::filesystem::path SettingsFile::defaultPath(const std::filesystem::path& dataDir) {
    return dataDir / pathFromUtf8("设置保存文件.ini");
}

bool SettingsFile::fits(const std::string& value) {
    // Compared after trimming because the reader trims values, so the stored size is what matters.
    return trim(value).size() <= kMaxValueBytes;
}

std::optional<std::string> SettingsFile::content() const {
    std::lock_guard guard(m_cacheLock);
    const auto before = fileStampOf(m_path);
    if (before && m_cachedStamp && *before == *m_cachedStamp) return m_cached;
    // Cleared before reading, so a read that fails or is not kept leaves no stale cache behind.
    m_cachedStamp.reset();
    auto text = readWholeFile(m_path);
    // Kept only when the file did not change while it was read.
    const auto after = fileStampOf(m_path);
    // Equal stamps before and after mean no replacement happened mid-read, so the text is one
    // version of the file.
    if (text && before && after && *before == *after && fileSettledLongAgo(*after)) {
        m_cached = *text;
        m_cachedStamp = after;
    }
    return text;
}

std::string SettingsFile::readSetting(const std::string& section, const std::string& key) const {
    const auto content = this->content();
    if (!content) return {};
    bool crlf = false;
    bool inSection = false;
    for (const auto& line : parse(*content, crlf)) {
        if (line.kind == Line::Kind::Section) {
            inSection = sameName(line.name, section);
        } else if (inSection && line.kind == Line::Kind::Entry && sameName(line.name, key)) {
            // Entries before any section header never match. A key found under a later section of
            // the same name also matches when earlier ones lack it.
            return limitValue(line.value);
        }
    }
    return {};
}

bool SettingsFile::writeSetting(const std::string& section, const std::string& key, const std::string& value) {
    std::string error;
    return writeSetting(section, key, value, error);
}

bool SettingsFile::writeSetting(const std::string& section, const std::string& key, const std::string& value,
                                std::string& error) {
    // A line break in any part would start a new line in the file: a value
    // could then plant other keys or sections.
    if (section.empty() || key.empty() || hasLineBreakOrNul(section) || hasLineBreakOrNul(key) ||
        hasLineBreakOrNul(value) || section.find(']') != std::string::npos || key.find('=') != std::string::npos ||
        trim(key) != key || trim(section) != section) {
        error =
            "the section, key or value is one the settings file cannot hold (a line break, ']' in a section, "
            "'=' in a key, an empty name)";
        return false;
    }
    const auto t = trim(key);
    // key is nonempty and untrimmable by the checks above, so front() is valid. These first
    // characters would make parse read the line as a section or comment.
    if (t.front() == '[' || t.front() == ';' || t.front() == '#') {
        error = "a key may not begin with '[', ';' or '#'";
        return false;
    }
    // A value the reader would cut is not the value that was set.
    if (!fits(value)) {
        error = "the value is longer than " + std::to_string(kMaxValueBytes) + " bytes";
        return false;
    }

    const auto content = this->content();
    // content() is called afresh so the edit is applied to the file as it stands now, or to the
    // cache when its stamp still matches.
    if (!content) {  // never replace a file we could not read
        error = "cannot read " + utf8OfPath(m_path);
        return false;
    }
    bool crlf = false;
    auto lines = parse(*content, crlf);
#ifdef _WIN32
    // A new or empty file on Windows gets CRLF; elsewhere, or with existing LF lines, it gets LF.
    if (content->empty()) crlf = true;
#endif
    const std::string entry = key + "=" + value;

    std::optional<std::size_t> sectionAt;
    std::optional<std::size_t> lastEntryOfSection;
    std::optional<std::size_t> keyAt;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (line.kind == Line::Kind::Section) {
            // Stops at the next header after the matching section, so only the first section of
            // that name is edited.
            if (sectionAt && inSection) break;  // the first section of that name is the one read
            inSection = sameName(line.name, section);
            if (inSection) {
                sectionAt = i;
                // Starting at the header means a section with no entries gets the new line right
                // after the header.
                lastEntryOfSection = i;
            }
        } else if (inSection) {
            // Blank lines don't move the insert point but comments do. For "[A]", "x=1", "",
            // "[B]", a new key lands after x=1 and the blank line stays before [B].
            if (!trim(line.raw).empty()) lastEntryOfSection = i;
            if (line.kind == Line::Kind::Entry && sameName(line.name, key)) {
                keyAt = i;
                break;
            }
        }
    }

    Line added;
    added.raw = entry;
    if (keyAt) {
        // Only raw is rewritten; the parsed name and value go stale, but output is built from raw
        // alone.
        lines[*keyAt].raw = entry;
    } else if (sectionAt) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*lastEntryOfSection) + 1, added);
    } else {
        // Adds a blank separator line before the new section unless the file already ends in one.
        if (!lines.empty() && !trim(lines.back().raw).empty()) lines.push_back(Line{});
        Line header;
        header.raw = "[" + section + "]";
        lines.push_back(header);
        lines.push_back(added);
    }

    std::string out;
    // parse skipped the byte order mark, so it is put back to keep the file as the editor left it.
    if (content->compare(0, 3, "\xEF\xBB\xBF") == 0) out = "\xEF\xBB\xBF";
    const char* eol = crlf ? "\r\n" : "\n";
    for (const auto& line : lines) out += line.raw + eol;
    return replaceAtomically(m_path, out, error);
}

std::string readSetting(const SettingsFile& file, const SettingKey& key) {
    std::string value = file.readSetting(key.section, key.key);
    // An empty value, whether missing or set empty, falls back to the key's default.
    return value.empty() ? std::string(key.defaultValue) : value;
}

bool writeSetting(SettingsFile& file, const SettingKey& key, const std::string& value) {
    return file.writeSetting(key.section, key.key, value);
}

}  // namespace vartelo
