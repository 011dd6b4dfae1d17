#include "registration.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace imsim {

namespace {

namespace fs = std::filesystem;

fs::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return "/";
}

fs::path xdgDirectory(const char* variable, const char* fallback) {
    // The base-directory rules ignore relative values.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    return homeDirectory() / fallback;
}

bool writeAtomically(const fs::path& file, const std::string& content) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    const fs::path temporary = file.string() + ".im-sim-new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        out.flush();
        if (!out) return false;
    }
    fs::rename(temporary, file, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

fs::path dataHome() {
    return xdgDirectory("XDG_DATA_HOME", ".local/share");
}

fs::path configHome() {
    return xdgDirectory("XDG_CONFIG_HOME", ".config");
}

std::string execArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    const bool needsQuotes = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    for (char c : argument) {
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (needsQuotes) quoted = '"' + quoted + '"';
    // The key file itself escapes backslashes once more.
    std::string escaped;
    for (char c : quoted) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

bool setIniValue(const fs::path& file, const std::string& section, const std::string& key, const std::string& value) {
    std::vector<std::string> lines;
    if (std::ifstream in(file, std::ios::binary); in) {
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    const std::string header = "[" + section + "]";
    const std::string entry = key + "=" + value;
    bool inSection = false, done = false;
    std::size_t sectionEnd = lines.size();
    bool sectionFound = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        const std::string t = trimmed(lines[i]);
        if (!t.empty() && t.front() == '[') {
            if (inSection) {
                sectionEnd = i;
                break;
            }
            inSection = t == header;
            sectionFound = sectionFound || inSection;
            continue;
        }
        if (inSection) {
            const auto equals = t.find('=');
            if (equals != std::string::npos && trimmed(t.substr(0, equals)) == key) {
                lines[i] = entry;
                done = true;
            }
        }
    }
    if (!done) {
        if (sectionFound) {
            // After the section's last non-empty line.
            std::size_t at = sectionEnd;
            while (at > 0 && trimmed(lines[at - 1]).empty()) --at;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
        } else {
            if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
            lines.push_back(header);
            lines.push_back(entry);
        }
    }
    std::ostringstream out;
    for (const std::string& line : lines) out << line << '\n';
    return writeAtomically(file, out.str());
}

int registerHandler(const fs::path& executable, std::string& error) {
    const fs::path applications = dataHome() / "applications";
    const fs::path desktopFile = applications / desktopFileName;
    const std::string desktop =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=im-sim\n"
        "Comment=Stand-in AliWangWang seller client\n"
        "Exec=" +
        execArgument(executable.string()) +
        " %u\n"
        "MimeType=x-scheme-handler/aliim;\n"
        "NoDisplay=true\n"
        "Terminal=false\n";
    if (!writeAtomically(desktopFile, desktop)) {
        error = "cannot write " + desktopFile.string();
        return 1;
    }
    for (const fs::path& list : {applications / "mimeapps.list", configHome() / "mimeapps.list"}) {
        if (!setIniValue(list, "Default Applications", "x-scheme-handler/aliim", desktopFileName)) {
            error = "cannot write " + list.string();
            return 1;
        }
    }
    return 0;
}

}  // namespace imsim
