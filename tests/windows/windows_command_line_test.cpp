// The quoting of a Windows command line, read back by the C runtime's rules.
// The parser below is written from those rules, apart from the quoting code, so
// a round trip through both catches a mistake in either; the same vectors go
// through the real runtime in the Wine test.

#include "messenger/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vartelo {
namespace {

// How the Microsoft C runtime (and MinGW's, which follows it) splits a command
// line: the program name runs to the next quote or to white space, without
// escapes; after it, 2n backslashes before a quote give n backslashes and the
// quote toggles quoting, 2n+1 give n backslashes and a literal quote, other
// backslashes are literal, and "" inside quotes is a literal quote.
std::vector<std::string> splitLikeTheRuntime(const std::string& line) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    std::string program;
    if (i < line.size() && line[i] == '"') {
        const auto closing = line.find('"', 1);
        program = line.substr(1, closing - 1);
        i = closing == std::string::npos ? line.size() : closing + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') program.push_back(line[i++]);
    }
    arguments.push_back(program);

    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument.push_back('"');
                    ++i;
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) argument.push_back(line[i++]);
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

TEST(WindowsCommandLine, AwkwardArgumentsComeBackWhole) {
    const std::string program = "C:\\Program Files\\AliWangWang\\AliIM.exe";
    const std::vector<std::vector<std::string>> cases = {
        {"aliim:sendmsg?uid=cntaobao店主&touid=cntaobaotom"},
        {"aliim:sendmsg?uid=cntaobao卖家 店铺&touid=cntaobaotom & \"calc\".exe ?x=1"},
        {"\" & cmd.exe /c echo started & \""},
        {""},
        {"", ""},
        {"\\"},
        {"\\\\"},
        {"trailing\\"},
        {"trailing\\\\"},
        {"\\\"", "\\\\\"", "\\\\\\\"", "a\\\\\\b"},
        {"\"\"", "\"", "x\"\"y"},
        {"tab\there", "line\nbreak", "  spaced  "},
        {"%PATH%", "^&|<>()!", "?&="},
        {"卡号：A1 卡密：B2"},
    };
    for (const auto& arguments : cases) {
        const auto line = windowsCommandLine(program, arguments);
        ASSERT_TRUE(line.has_value());
        std::vector<std::string> expected = {program};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(splitLikeTheRuntime(*line), expected) << *line;
    }
}

TEST(WindowsCommandLine, QuotesEveryArgumentByTheRules) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\b\""},          // a backslash before anything but a quote stays single
        {"a\\\"b", "\"a\\\\\\\"b\""},  // one backslash then a quote: three and an escaped quote
        {"end\\", "\"end\\\\\""},      // doubled before the closing quote
        {"&?", "\"&?\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, RefusesWhatCannotBePassed) {
    EXPECT_FALSE(windowsCommandLine("", {"x"}).has_value());
    EXPECT_FALSE(windowsCommandLine("C:\\a\"b.exe", {"x"}).has_value());
    EXPECT_FALSE(windowsCommandLine("C:\\a.exe", {std::string("x\0y", 3)}).has_value());
    EXPECT_FALSE(windowsCommandLine("C:\\a.exe", {std::string(40000, 'x')}).has_value());
    EXPECT_EQ(windowsCommandLine("C:\\a.exe", {}), std::optional<std::string>("\"C:\\a.exe\""));
}

}  // namespace
}  // namespace vartelo
