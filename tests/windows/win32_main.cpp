// vartelo-win32-test: runs under Wine (or on Windows) with the stand-in client
// installed as C:\Program Files\AliWangWang\AliIM.exe.
//   vartelo-win32-test main             registry holds the quoted handler; everything
//   vartelo-win32-test registry-absent  no handler registered
//   vartelo-win32-test registry-expand  the handler is a REG_EXPAND_SZ value

#include <cstdio>

#include "messenger/win32_text.h"
#include "win32_cases.h"
#include "win32_check.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::printf("usage: vartelo-win32-test main|registry-absent|registry-expand\n");
        return 64;
    }
    if (const int helper = wintest::helperMode(argc, argv); helper >= 0) return helper;

    const std::string phase = vartelo::utf8FromWide(argv[1]);
    std::vector<wintest::Case> cases;
    wintest::addRegistryCases(cases, phase);
    if (phase == "main") {
        wintest::addProcessCases(cases);
        wintest::addBackendCases(cases, wintest::kInstalledClient);
        wintest::addBridgeCases(cases);
    } else if (phase != "registry-absent" && phase != "registry-expand") {
        std::printf("unknown phase %s\n", phase.c_str());
        return 64;
    }
    return wintest::runCases(cases) == 0 ? 0 : 1;
}
