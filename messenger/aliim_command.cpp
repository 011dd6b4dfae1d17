#include "messenger/aliim_handler.h"

namespace vartelo {

std::string firstCommandPiece(const std::string& command) {
    // Handlers are mostly registered with a quoted path, "C:\Program Files\...\AliIM.exe" "%1";
    // cut at the first space that would leave "C:\Program", a file that does not exist.
    if (!command.empty() && command.front() == '"') {
        const auto closing = command.find('"', 1);
        return command.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
    }
    return command.substr(0, command.find(' '));
}

}  // namespace vartelo
