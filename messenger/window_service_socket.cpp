#include "messenger/window_service_client.h"
#include "store/settings_file.h"

// Kept apart from the client so that programs without the settings file (im-sim)
// do not link the store.
#if !defined(_WIN32)

namespace vartelo {

std::filesystem::path windowServiceSocket(const SettingsFile& settings) {
    const std::string configured = readSetting(settings, keys::windowService);
    if (configured.empty()) return defaultWindowServiceSocket();
    return std::filesystem::path(configured);
}

}  // namespace vartelo

#endif
