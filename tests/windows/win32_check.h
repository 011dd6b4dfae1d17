#pragma once
// A small check harness for the Windows test program: MinGW builds it without
// GoogleTest. Each case runs in turn; a failed check prints where and why and
// the program's exit code counts the failed cases.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace wintest {

struct Case {
    const char* name;
    std::function<void()> run;
};

void fail(const char* file, int line, const std::string& what);
// Runs the cases, prints PASS/FAIL per case; returns the number that failed.
int runCases(const std::vector<Case>& cases);

// Control bytes (arguments are compared NUL-separated) shown as \xNN.
std::string printable(const std::string& bytes);

template <typename T>
std::string shown(const T& value) {
    std::ostringstream out;
    out << value;
    return printable(out.str());
}

template <typename A, typename B>
std::string describe(const A& actual, const B& expected) {
    return "got [" + shown(actual) + "] want [" + shown(expected) + "]";
}

}  // namespace wintest

#define WCHECK(condition)                                                                   \
    do {                                                                                    \
        if (!(condition)) ::wintest::fail(__FILE__, __LINE__, "check failed: " #condition); \
    } while (0)

#define WCHECK_EQ(actual, expected)                                                                             \
    do {                                                                                                        \
        const auto& wcheckActual = (actual);                                                                    \
        const auto& wcheckExpected = (expected);                                                                \
        if (!(wcheckActual == wcheckExpected))                                                                  \
            ::wintest::fail(__FILE__, __LINE__,                                                                 \
                            #actual " == " #expected ": " + ::wintest::describe(wcheckActual, wcheckExpected)); \
    } while (0)
