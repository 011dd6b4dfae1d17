#pragma once
// The messenger bridge as the program runs it: the client path read from
// 配置.edb for every attempt, this platform's windows, and a delay that keeps
// the user-interface thread's events flowing.

#include <memory>

namespace vartelo {

class MessengerBridge;
class RecordTableStore;
class SettingsFile;
class WindowSystem;

// Win32 on sellers' machines; here the stand-in client's window service at the
// socket the settings name (旺旺/窗口服务, or the default).
std::unique_ptr<WindowSystem> makePlatformWindowSystem(const SettingsFile& settings);

// windows and store must outlive the bridge.
std::unique_ptr<MessengerBridge> makeMessengerBridge(RecordTableStore& store, WindowSystem& windows);

}  // namespace vartelo
