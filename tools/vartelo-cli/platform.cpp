#include "platform.h"

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace vartelo::cli {

#ifdef _WIN32

namespace {
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::string utf8Of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}
}  // namespace

std::filesystem::path executablePath() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return {};
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

bool stderrIsTerminal() {
    // _isatty holds for any character device, NUL included; only a console
    // has a console mode.
    return isConsole(GetStdHandle(STD_ERROR_HANDLE));
}

std::vector<std::string> utf8Arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(utf8Of(wide[i]));
    LocalFree(wide);
    return args;
}

namespace {

// A console shows UTF-16; UTF-8 bytes written through the C runtime reach it
// through the console's code page and the runtime's own translation, which
// differ between runtimes and Windows versions (and garble Chinese under a
// "C" locale). Whole characters go to WriteConsoleW instead; a character cut
// between two writes waits for its last bytes.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : m_console(console) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : traits_type::eof();
        m_pending.push_back(traits_type::to_char_type(c));
        if (c == '\n' && sync() != 0) return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const std::string_view text(bytes, static_cast<std::size_t>(count));
        m_pending.append(text);
        if (text.find('\n') != std::string_view::npos && sync() != 0) return 0;
        return count;
    }

    int sync() override {
        std::size_t whole = m_pending.size();
        // Back over the bytes of a character that has not ended yet.
        std::size_t lead = whole;
        while (lead > 0 && whole - lead < 4 && (static_cast<unsigned char>(m_pending[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(m_pending[lead - 1]);
            const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (length > 1 && whole - (lead - 1) < length) whole = lead - 1;
        }
        if (whole == 0) return 0;
        const int units = MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), static_cast<int>(whole), wide.data(), units);
        m_pending.erase(0, whole);
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(m_console, wide.data() + done, chunk, &written, nullptr) || written == 0) return -1;
            done += written;
        }
        return 0;
    }

private:
    HANDLE m_console;
    std::string m_pending;
};

void writeToConsole(std::ostream& stream, DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (!isConsole(handle)) return;
    // Never freed: the standard streams flush into it at the very end.
    stream.rdbuf(new ConsoleBuffer(handle));
}

}  // namespace

void prepareConsole() {
    writeToConsole(std::cout, STD_OUTPUT_HANDLE);
    writeToConsole(std::cerr, STD_ERROR_HANDLE);
}

#else

std::filesystem::path executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareConsole() {}

#endif

}  // namespace vartelo::cli
