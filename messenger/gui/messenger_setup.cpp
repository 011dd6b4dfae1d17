#include "messenger/gui/messenger_setup.h"

#include "messenger/gui/ui_delay.h"
#include "messenger/messenger_bridge.h"
#include "store/settings_file.h"
#include "store/tables.h"

#if defined(_WIN32)
#include "messenger/win32_window_system.h"
#else
#include "messenger/window_service_client.h"
#endif

namespace vartelo {

std::unique_ptr<WindowSystem> makePlatformWindowSystem([[maybe_unused]] const SettingsFile& settings) {
#if defined(_WIN32)
    return std::make_unique<Win32WindowSystem>();
#else
    return std::make_unique<WindowServiceClient>(windowServiceSocket(settings));
#endif
}

std::unique_ptr<MessengerBridge> makeMessengerBridge(RecordTableStore& store, WindowSystem& windows) {
    return std::make_unique<MessengerBridge>([&store] { return loadClientPath(store); }, windows, makeUiAwareDelay());
}

}  // namespace vartelo
