#include "files_support.h"

#include <cstdio>
#include <system_error>

#include "messenger/win32_text.h"
#include "messenger/windows_command_line.h"

namespace wintest {

std::filesystem::path dataFolder() {
    return std::filesystem::path(L"C:\\Users\\\u5f20\u4e09\\Desktop\\\u53d1\u5361 \u6570\u636e");
}

std::string rawRead(const std::filesystem::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
}

bool rawWriteInPlace(const std::filesystem::path& file, const std::string& bytes) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(utf8(entry.path().filename().wstring()));
    return names;
}

std::wstring wide(const std::string& text) {
    return vartelo::wideFromUtf8(text).value_or(L"?");
}

std::string utf8(const std::wstring& text) {
    return vartelo::utf8FromWide(text);
}

std::filesystem::path childProgram() {
    const auto program = dataFolder().parent_path() / L"\u5de5\u5177 \u76ee\u5f55" / L"vartelo-cli.exe";
    std::error_code ec;
    if (!std::filesystem::exists(program, ec)) {
        wchar_t self[32768] = {};
        const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
        std::filesystem::create_directories(program.parent_path(), ec);
        std::filesystem::copy_file(std::wstring(self, length), program, ec);
    }
    return program;
}

Child::Child(const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    if (!CreatePipe(&childIn, &m_input, &inherit, 0)) return;
    if (!CreatePipe(&m_output, &childOut, &inherit, 0)) return;
    SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    const std::string program = utf8(childProgram().wstring());
    std::wstring commandLine = wide(vartelo::windowsCommandLine(program, arguments).value_or(""));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = nul;
    if (!CreateProcessW(childProgram().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &m_process))
        m_process = PROCESS_INFORMATION{};
    CloseHandle(childIn);
    CloseHandle(childOut);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
}

Child::~Child() {
    closeInput();
    if (m_process.hProcess) {
        if (WaitForSingleObject(m_process.hProcess, 10000) != WAIT_OBJECT_0) kill();
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }
    if (m_output) CloseHandle(m_output);
}

std::string Child::readLine() {
    for (;;) {
        const auto end = m_buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            std::string rest;
            rest.swap(m_buffered);
            return rest;
        }
        m_buffered.append(buffer, got);
    }
}

std::string Child::readAll() {
    std::string all;
    all.swap(m_buffered);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(m_output, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
    return all;
}

void Child::closeInput() {
    if (m_input) CloseHandle(m_input);
    m_input = nullptr;
}

long Child::wait(DWORD milliseconds) {
    if (!m_process.hProcess) return -1;
    if (WaitForSingleObject(m_process.hProcess, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return static_cast<long>(code);
}

void Child::kill() {
    if (!m_process.hProcess) return;
    TerminateProcess(m_process.hProcess, 9);
    WaitForSingleObject(m_process.hProcess, 10000);
}

}  // namespace wintest
