// Stands in for the bridge cases while messenger/messenger_bridge.cpp is not in the tree.
#include <cstdio>

#include "win32_cases.h"

namespace wintest {

void addBridgeCases(std::vector<Case>&) {
    std::printf("NOTE messenger bridge not built yet: backend cases only\n");
}

}  // namespace wintest
