#pragma once
// The groups of cases of the Windows test program for the files, the data
// folder's lock, the command-line tool's console and the event log's file.

#include <vector>

#include "win32_check.h"

namespace wintest {

void addReplaceCases(std::vector<Case>& cases);
void addProcessCases(std::vector<Case>& cases);

}  // namespace wintest
