// vartelo-win32-files-test: the Windows branches of the files, the data
// folder's lock, the command-line tool's console and the event log's file,
// run under Wine (or on Windows) on C:\Users\张三\Desktop\发卡 数据, which it
// creates and removes.

#include <cstdio>
#include <system_error>

#include "files_cases.h"
#include "files_support.h"
#include "win32_check.h"

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2) {
        if (const int helper = wintest::filesHelperMode(argc, argv); helper >= 0) return helper;
        std::printf("usage: vartelo-win32-files-test\n");
        return 64;
    }
    std::vector<wintest::Case> cases;
    wintest::addReplaceCases(cases);
    wintest::addProcessCases(cases);
    const int failed = wintest::runCases(cases);
    std::error_code ec;
    std::filesystem::remove_all(wintest::dataFolder().parent_path().parent_path(), ec);
    return failed == 0 ? 0 : 1;
}
