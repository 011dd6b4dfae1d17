// The data folder's lock between programs, what the command-line tool prints
// to a pipe and to a console, and the event log's file, all under the Chinese
// data folder.

#include <spdlog/logger.h>
#include <windows.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/data_dir_lock.h"
#include "files_cases.h"
#include "files_support.h"
#include "health/event_log_file.h"
#include "store/utf8_path.h"
#include "tools/vartelo-cli/data_dir.h"
#include "tools/vartelo-cli/platform.h"
#include "win32_check.h"

namespace wintest {

namespace {

const std::string kChineseLine = "发卡 数据 张三 ★ 卡密：KA-1";

const char* stateName(vartelo::DataDirLock::State state) {
    switch (state) {
        case vartelo::DataDirLock::State::Held:
            return "held";
        case vartelo::DataDirLock::State::Busy:
            return "busy";
        case vartelo::DataDirLock::State::Failed:
            return "failed";
    }
    return "?";
}

bool sameText(const std::string& a, const std::string& b) {
    const std::wstring wa = wide(a), wb = wide(b);
    const bool same = CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                           static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
    if (!same) fail(__FILE__, __LINE__, describe(a, b));
    return same;
}

std::string folderArgument() {
    return utf8(dataFolder().wstring());
}

void secondProgramIsRefusedWhileTheFirstHoldsTheLock() {
    // The first program ends normally.
    {
        Child first({"hold-lock", folderArgument()});
        WCHECK_EQ(first.readLine(), std::string("held"));
        vartelo::DataDirLock second(dataFolder());
        WCHECK_EQ(std::string(stateName(second.state())), std::string("busy"));
        Child third({"hold-lock", folderArgument()});
        WCHECK_EQ(third.readLine(), std::string("busy"));
        third.closeInput();
        WCHECK_EQ(third.wait(), 0L);
        first.closeInput();
        WCHECK_EQ(first.wait(), 0L);
    }
    {
        vartelo::DataDirLock afterTheFirst(dataFolder());
        WCHECK_EQ(std::string(stateName(afterTheFirst.state())), std::string("held"));
        // A second holder in the same process is refused as well.
        vartelo::DataDirLock again(dataFolder());
        WCHECK_EQ(std::string(stateName(again.state())), std::string("busy"));
    }
    // The first program is killed while it holds the folder.
    {
        Child first({"hold-lock", folderArgument()});
        WCHECK_EQ(first.readLine(), std::string("held"));
        WCHECK_EQ(std::string(stateName(vartelo::DataDirLock(dataFolder()).state())), std::string("busy"));
        first.kill();
        WCHECK_EQ(first.wait(), 9L);
        vartelo::DataDirLock afterTheKill(dataFolder());
        WCHECK_EQ(std::string(stateName(afterTheKill.state())), std::string("held"));
    }
    WCHECK(std::filesystem::exists(vartelo::DataDirLock::lockFilePath(dataFolder())));
    // A folder that cannot be made (a file stands in its way) fails, not busy.
    WCHECK(rawWriteInPlace(dataFolder() / L"\u6587\u4ef6", "x"));
    vartelo::DataDirLock impossible(dataFolder() / L"\u6587\u4ef6" / L"data");
    WCHECK_EQ(std::string(stateName(impossible.state())), std::string("failed"));
    DeleteFileW((dataFolder() / L"\u6587\u4ef6").c_str());
}

void cliPrintsChineseToAPipe() {
    Child cli({"cli-print", "卡号 张三", "发卡 数据\\", "\"引号\""});
    WCHECK(cli.started());
    const std::string out = cli.readAll();
    WCHECK_EQ(cli.wait(), 0L);
    // The C runtime's text mode ends lines with CRLF in a pipe; Windows may
    // spell the folders in another case than we did.
    const auto tool = childProgram();
    WCHECK_EQ(out.substr(0, out.find("exe=")),
              "text=" + kChineseLine + "\r\n" + "args=卡号 张三|发卡 数据\\|\"引号\"\r\n");
    WCHECK(sameText(out.substr(out.find("exe=")), "exe=" + utf8(tool.wstring()) + "\r\n" +
                                                      "data=" + utf8((tool.parent_path() / L"data").wstring()) +
                                                      "\r\n" + "stderr-console=0\r\n"));
}

void cliPrintsChineseToAConsole() {
    // A console of its own, set to the code page of a Chinese Windows (GBK),
    // in which a child prints as the tool does; the child that owns the
    // console reads back what the console shows.
    const auto result = dataFolder() / L"console.txt";
    DeleteFileW(result.c_str());
    const auto program = childProgram();
    std::wstring commandLine = L"\"" + program.wstring() + L"\" console-host \"" + result.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    WCHECK(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                          nullptr, &startup, &process));
    if (!process.hProcess) return;
    WCHECK_EQ(WaitForSingleObject(process.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    const std::string report = rawRead(result);
    if (report.rfind("no console", 0) == 0) {
        // Wine without a display gives a new console no screen buffer.
        std::printf("    SKIP: %s\n", report.c_str());
        return;
    }
    WCHECK_EQ(code, 0u);
    WCHECK_EQ(report, "printer=0\nshown=" + kChineseLine + "\n");
}

void eventLogOpensItsFileUnderThePath() {
    const auto logFolder = dataFolder() / L"log";
    std::error_code ec;
    std::filesystem::create_directories(logFolder, ec);
    {
        auto sink = vartelo::openEventLogFile(logFolder / "vartelo.log", 300, 3);
        spdlog::logger logger("test", sink);
        logger.set_pattern("%v");
        for (int i = 0; i < 12; ++i) logger.info("[发货] 订单 {} 发给 张三 ★", i);
        logger.flush();
    }
    const std::string newest = rawRead(logFolder / "vartelo.log");
    WCHECK(newest.find("[发货] 订单 11 发给 张三 ★") != std::string::npos);
    // Rotation renames under the same path.
    const std::string older = rawRead(logFolder / "vartelo.1.log");
    WCHECK(older.find("[发货] 订单 ") != std::string::npos);
    WCHECK(older.find("订单 11 ") == std::string::npos);
}

// Child side -----------------------------------------------------------------

void waitForInputEnd() {
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
}

int holdLock(const std::wstring& folder) {
    vartelo::DataDirLock lock{std::filesystem::path(folder)};
    std::cout << stateName(lock.state()) << std::endl;
    waitForInputEnd();
    return 0;
}

// Opened as a spreadsheet holds a file (others may read it, nobody may write
// or delete it); let go after the given milliseconds, or when the input ends.
int holdFile(int argc, wchar_t** argv) {
    std::vector<HANDLE> held;
    DWORD forMs = 0;
    for (int i = 2; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (!arg.empty() && iswdigit(arg[0])) {
            forMs = static_cast<DWORD>(std::stoul(arg));
            continue;
        }
        const HANDLE h = CreateFileW(arg.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            std::cout << "cannot open" << std::endl;
            return 1;
        }
        held.push_back(h);
    }
    std::cout << "open" << std::endl;
    if (forMs > 0) {
        Sleep(forMs);
    } else {
        waitForInputEnd();
    }
    for (HANDLE h : held) CloseHandle(h);
    return 0;
}

// Reads the file over and over as a reader that knows nothing of the writer
// would, until it reads "LAST"; counts the reads that were whole and cut.
int readLoop(const std::wstring& file) {
    std::cout << "reading" << std::endl;
    long whole = 0, cut = 0;
    for (int round = 0; round < 200000; ++round) {
        const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            Sleep(1);
            continue;
        }
        std::string text;
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
        CloseHandle(h);
        if (text == "LAST\n") break;
        // "BEGIN n length\n" ... "END n\n"
        unsigned long n = 0, length = 0;
        const bool ok = std::sscanf(text.c_str(), "BEGIN %lu %lu", &n, &length) == 2 && text.size() == length &&
                        text.size() > 8 &&
                        text.compare(text.size() - (std::to_string(n).size() + 5), std::string::npos,
                                     "END " + std::to_string(n) + "\n") == 0;
        ok ? ++whole : ++cut;
        Sleep(1);
    }
    std::cout << "whole=" << whole << " cut=" << cut << std::endl;
    return 0;
}

int cliPrint(int argc, wchar_t** argv) {
    // What the tool's main does first.
    vartelo::cli::prepareConsole();
    const auto arguments = vartelo::cli::utf8Arguments(argc, nullptr);
    std::cout << "text=" << kChineseLine << '\n';
    std::cout << "args=";
    // utf8Arguments gives every argument after the program: the mode too.
    for (std::size_t i = 1; i < arguments.size(); ++i) std::cout << (i > 1 ? "|" : "") << arguments[i];
    std::cout << '\n';
    const auto exe = vartelo::cli::executablePath();
    std::cout << "exe=" << vartelo::utf8OfPath(exe) << '\n';
    std::cout << "data=" << vartelo::utf8OfPath(vartelo::cli::defaultDataDir(exe)) << '\n';
    std::cout << "stderr-console=" << (vartelo::cli::stderrIsTerminal() ? 1 : 0) << '\n';
    std::cout.flush();
    (void)argv;
    return std::cout ? 0 : 1;
}

int cliPrintToConsole() {
    vartelo::cli::prepareConsole();
    // Written in pieces that cut characters, as a stream may flush them.
    const std::string line = kChineseLine + "\n";
    std::cout << line.substr(0, 4) << std::flush << line.substr(4, 5) << std::flush << line.substr(9);
    std::cout.flush();
    return vartelo::cli::stderrIsTerminal() && std::cout ? 0 : 1;
}

int consoleHost(const std::wstring& resultFile) {
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::string report;
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        report = "no console (error " + std::to_string(GetLastError()) + ")";
    } else {
        SetConsoleOutputCP(936);
        const SHORT row = info.dwCursorPosition.Y;
        const auto program = childProgram();
        std::wstring commandLine = L"\"" + program.wstring() + L"\" cli-print-console";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        DWORD code = 99;
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            WaitForSingleObject(process.hProcess, 30000);
            GetExitCodeProcess(process.hProcess, &code);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        std::wstring shown(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()), COORD{0, row}, &read);
        shown.resize(read);
        while (!shown.empty() && shown.back() == L' ') shown.pop_back();
        report = "printer=" + std::to_string(code) + "\nshown=" + utf8(shown) + "\n";
        if (GetConsoleOutputCP() != 936)
            report += "code page changed to " + std::to_string(GetConsoleOutputCP()) + "\n";
    }
    const HANDLE out = CreateFileW(resultFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(out, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(out);
    return 0;
}

}  // namespace

void addProcessCases(std::vector<Case>& cases) {
    cases.push_back({"a second program is refused while the first holds the data folder",
                     secondProgramIsRefusedWhileTheFirstHoldsTheLock});
    cases.push_back({"the event log opens its file under the Chinese path", eventLogOpensItsFileUnderThePath});
    cases.push_back({"vartelo-cli prints Chinese to a pipe", cliPrintsChineseToAPipe});
    cases.push_back({"vartelo-cli prints Chinese to a console", cliPrintsChineseToAConsole});
}

int filesHelperMode(int argc, wchar_t** argv) {
    const std::wstring mode = argv[1];
    if (mode == L"hold-lock" && argc == 3) return holdLock(argv[2]);
    if (mode == L"hold-file" && argc >= 3) return holdFile(argc, argv);
    if (mode == L"read-loop" && argc == 3) return readLoop(argv[2]);
    if (mode == L"cli-print") return cliPrint(argc, argv);
    if (mode == L"cli-print-console") return cliPrintToConsole();
    if (mode == L"console-host" && argc == 3) return consoleHost(argv[2]);
    return -1;
}

}  // namespace wintest
