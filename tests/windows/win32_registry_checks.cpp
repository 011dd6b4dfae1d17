// The start-up check's lookup of the aliim handler in the registry, after the
// script has registered (or not) the installed stand-in with "reg add".

#include <windows.h>

#include "messenger/aliim_handler.h"
#include "messenger/win32_text.h"
#include "win32_cases.h"
#include "win32_check.h"

namespace wintest {

namespace {

bool fileExists(const std::string& path) {
    const auto wide = vartelo::wideFromUtf8(path);
    if (!wide) return false;
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void noHandlerRegistered() {
    WCHECK(!vartelo::registeredAliimCommand().has_value());
}

// reg add ... /ve /d "\"C:\Program Files\AliWangWang\AliIM.exe\" \"%1\"": the usual
// form, a quoted path with a space in it.
void quotedPathRegistered() {
    const auto command = vartelo::registeredAliimCommand();
    WCHECK(command.has_value());
    if (!command) return;
    WCHECK_EQ(*command, std::string("\"") + kInstalledClient + "\" \"%1\"");
    WCHECK_EQ(vartelo::firstCommandPiece(*command), std::string(kInstalledClient));
    WCHECK(fileExists(vartelo::firstCommandPiece(*command)));
}

// reg add ... /t REG_EXPAND_SZ /d "\"%ProgramFiles%\AliWangWang\AliIM.exe\" \"%1\"".
void expandablePathRegistered() {
    const auto command = vartelo::registeredAliimCommand();
    WCHECK(command.has_value());
    if (!command) return;
    WCHECK_EQ(*command, std::string("\"") + kInstalledClient + "\" \"%1\"");
    WCHECK(fileExists(vartelo::firstCommandPiece(*command)));
}

void unquotedPathCutAtFirstSpace() {
    WCHECK_EQ(vartelo::firstCommandPiece("C:\\AliWangWang\\AliIM.exe %1"), std::string("C:\\AliWangWang\\AliIM.exe"));
    WCHECK_EQ(vartelo::firstCommandPiece("C:\\AliIM.exe"), std::string("C:\\AliIM.exe"));
    WCHECK_EQ(vartelo::firstCommandPiece(""), std::string());
}

}  // namespace

void addRegistryCases(std::vector<Case>& cases, const std::string& phase) {
    if (phase == "registry-absent") {
        cases.push_back({"no aliim handler registered", noHandlerRegistered});
    } else if (phase == "registry-expand") {
        cases.push_back({"REG_EXPAND_SZ handler is expanded", expandablePathRegistered});
    } else {
        cases.push_back({"registered handler with a quoted path", quotedPathRegistered});
        cases.push_back({"unquoted command cut at its first space", unquotedPathCutAtFirstSpace});
    }
}

}  // namespace wintest
