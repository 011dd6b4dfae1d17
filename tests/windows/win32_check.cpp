#include "win32_check.h"

#include <cstdio>
#include <exception>

namespace wintest {

namespace {
int g_failedChecks = 0;
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

void fail(const char* file, int line, const std::string& what) {
    ++g_failedChecks;
    std::printf("    %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
}

int runCases(const std::vector<Case>& cases) {
    int failedCases = 0;
    for (const Case& testCase : cases) {
        std::printf("RUN  %s\n", testCase.name);
        std::fflush(stdout);
        const int before = g_failedChecks;
        try {
            testCase.run();
        } catch (const std::exception& error) {
            fail(__FILE__, __LINE__, std::string("exception: ") + error.what());
        }
        const bool passed = g_failedChecks == before;
        if (!passed) ++failedCases;
        std::printf("%s %s\n", passed ? "PASS" : "FAIL", testCase.name);
        std::fflush(stdout);
    }
    std::printf("%d of %zu cases failed\n", failedCases, cases.size());
    return failedCases;
}

}  // namespace wintest
