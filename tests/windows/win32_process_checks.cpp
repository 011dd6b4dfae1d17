// Starting the client: the argument vector arrives whole through CreateProcessW
// and the real C runtime's splitting; the wait is bounded.

#include <windows.h>

#include <chrono>

#include "messenger/win32_text.h"
#include "messenger/win32_window_system.h"
#include "win32_cases.h"
#include "win32_check.h"
#include "win32_standin.h"

namespace wintest {

namespace {

using namespace std::chrono_literals;

std::string ownPath() {
    wchar_t path[32768] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    return vartelo::utf8FromWide(std::wstring(path, length));
}

// Each argument followed by a NUL, as the child wrote them.
std::string joined(const std::vector<std::string>& arguments) {
    std::string bytes;
    for (const std::string& argument : arguments) bytes += argument + '\0';
    return bytes;
}

void argumentsArriveUnchanged() {
    const std::vector<std::vector<std::string>> cases = {
        {"aliim:sendmsg?uid=cntaobao店主&touid=cntaobaotom & \"calc\".exe ?x=1"},
        {"a b", "", "\"", "\\", "\\\\\"", "trailing\\", "tab\there", "line\nbreak", "%PATH%", "^&|<>"},
        {"\" & cmd.exe /c echo started & \"", "卖家 店铺 ★", "x\\\"y\\\\\"z"},
    };
    vartelo::Win32WindowSystem windows;
    for (const auto& arguments : cases) {
        const std::wstring out = freshTempPath(L"args");
        std::vector<std::string> full = {"echo-args", vartelo::utf8FromWide(out)};
        full.insert(full.end(), arguments.begin(), arguments.end());
        WCHECK(windows.runAndWait(ownPath(), full, 20s));
        WCHECK_EQ(readFileBytes(out), joined(arguments));
        DeleteFileW(out.c_str());
    }
}

void waitIsBounded() {
    vartelo::Win32WindowSystem windows;
    const auto start = std::chrono::steady_clock::now();
    // A client that never ends (one that stays as the running client) holds the
    // sender no longer than the limit; it is left running.
    WCHECK(windows.runAndWait(ownPath(), {"hang"}, 300ms));
    WCHECK(std::chrono::steady_clock::now() - start < 10s);
}

void unstartableProgramsFail() {
    vartelo::Win32WindowSystem windows;
    WCHECK(!windows.runAndWait("", {"aliim:sendmsg?uid=cntaobaoa&touid=cntaobaob"}, 1s));
    WCHECK(!windows.runAndWait("C:\\no such folder\\AliIM.exe", {"x"}, 1s));
    WCHECK(!windows.runAndWait("C:\\bad\"name.exe", {"x"}, 1s));
    WCHECK(!windows.runAndWait("C:\\Program Files\\AliWangWang", {}, 1s));  // a folder
}

}  // namespace

void addProcessCases(std::vector<Case>& cases) {
    cases.push_back({"arguments arrive unchanged through the C runtime", argumentsArriveUnchanged});
    cases.push_back({"wait for the client is bounded", waitIsBounded});
    cases.push_back({"unstartable programs report failure", unstartableProgramsFail});
}

int helperMode(int argc, wchar_t** argv) {
    const std::wstring mode = argv[1];
    if (mode == L"hang") {
        Sleep(60000);
        return 0;
    }
    if (mode == L"echo-args" && argc >= 3) {
        std::string bytes;
        for (int i = 3; i < argc; ++i) bytes += vartelo::utf8FromWide(argv[i]) + '\0';
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        return 0;
    }
    return -1;
}

}  // namespace wintest
