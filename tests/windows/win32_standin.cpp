#include "win32_standin.h"

#include <atomic>
#include <stdexcept>

#include "messenger/win32_text.h"
#include "messenger/windows_command_line.h"

namespace wintest {

namespace {

constexpr const wchar_t* kControlClass = L"VarteloImSimWin32";

HWND runningClient() {
    return FindWindowExW(HWND_MESSAGE, nullptr, kControlClass, nullptr);
}

std::wstring wide(const std::string& text) {
    auto converted = vartelo::wideFromUtf8(text);
    if (!converted) throw std::runtime_error("not UTF-8: " + text);
    return *converted;
}

// Reads one "..." JSON string starting at position (at the quote); the client
// writes only \" \\ and \u00XX escapes.
std::string jsonString(const std::string& line, std::size_t& position) {
    std::string value;
    if (position >= line.size() || line[position] != '"') throw std::runtime_error("bad transcript: " + line);
    for (++position; position < line.size(); ++position) {
        const char c = line[position];
        if (c == '"') {
            ++position;
            return value;
        }
        if (c != '\\') {
            value.push_back(c);
            continue;
        }
        const char escaped = line.at(++position);
        if (escaped == 'u') {
            value.push_back(static_cast<char>(std::stoi(line.substr(position + 1, 4), nullptr, 16)));
            position += 4;
        } else {
            value.push_back(escaped);
        }
    }
    throw std::runtime_error("unterminated string in transcript: " + line);
}

SentLine parseLine(const std::string& line) {
    SentLine sent;
    std::size_t position = 1;  // past "{"
    while (position < line.size() && line[position] != '}') {
        const std::string key = jsonString(line, position);
        ++position;  // ':'
        const std::string value = jsonString(line, position);
        if (key == "seller") sent.seller = value;
        if (key == "buyer") sent.buyer = value;
        if (key == "text") sent.text = value;
        if (key == "window") sent.window = value;
        if (position < line.size() && line[position] == ',') ++position;
    }
    return sent;
}

}  // namespace

StandIn::StandIn(const std::string& clientPath, const std::string& layout, const std::string& openDelay)
    : m_transcript(freshTempPath(L"transcript")) {
    if (runningClient()) throw std::runtime_error("a stand-in client is still running");
    const auto line = vartelo::windowsCommandLine(clientPath, {"serve", "--layout", layout, "--open-delay", openDelay,
                                                               "--transcript", vartelo::utf8FromWide(m_transcript)});
    if (!line) throw std::runtime_error("cannot quote the stand-in's command line");
    std::wstring commandLine = wide(*line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(wide(clientPath).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &m_process)) {
        throw std::runtime_error("cannot start the stand-in client at " + clientPath);
    }
    for (int waited = 0; waited < 200 && !m_ready; ++waited) {
        if (WaitForSingleObject(m_process.hProcess, 50) == WAIT_OBJECT_0) break;
        m_ready = runningClient() != nullptr;
    }
}

StandIn::~StandIn() {
    if (HWND client = runningClient()) PostMessageW(client, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(m_process.hProcess, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, 5000);
    }
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
    DeleteFileW(m_transcript.c_str());
}

std::vector<SentLine> StandIn::lines() const {
    std::vector<SentLine> result;
    const std::string bytes = readFileBytes(m_transcript);
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(parseLine(bytes.substr(start, end - start)));
    }
    return result;
}

std::vector<SentLine> StandIn::waitForLines(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto current = lines();
    while (current.size() < count && std::chrono::steady_clock::now() < deadline) {
        Sleep(50);
        current = lines();
    }
    return current;
}

std::string chatAddress(const std::string& seller, const std::string& buyer) {
    return "aliim:sendmsg?uid=cntaobao" + seller + "&touid=cntaobao" + buyer;
}

std::string windowTextUtf8(HWND window) {
    wchar_t text[512] = {};
    const int copied = GetWindowTextW(window, text, 512);
    return vartelo::utf8FromWide(std::wstring(text, copied > 0 ? copied : 0));
}

std::wstring freshTempPath(const wchar_t* prefix) {
    static std::atomic<unsigned> counter{0};
    wchar_t directory[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, directory);
    return std::wstring(directory) + L"vartelo-" + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter) + L".txt";
}

std::string readFileBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

}  // namespace wintest
