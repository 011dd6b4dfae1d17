#pragma once
// The groups of cases of the Windows test program.

#include <string>
#include <vector>

#include "win32_check.h"

namespace wintest {

// The client as installed in the prefix and registered for aliim:.
inline constexpr const char* kInstalledClient = "C:\\Program Files\\AliWangWang\\AliIM.exe";

void addRegistryCases(std::vector<Case>& cases, const std::string& phase);
void addBackendCases(std::vector<Case>& cases, const std::string& client);
void addProcessCases(std::vector<Case>& cases);
void addBridgeCases(std::vector<Case>& cases);

// The test program started as a child of itself ("echo-args", "hang"); -1 when
// argv names no helper mode.
int helperMode(int argc, wchar_t** argv);

}  // namespace wintest
