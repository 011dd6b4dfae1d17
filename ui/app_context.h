#pragma once
// The program-wide objects: created once at start-up, they outlive every main
// window (which the offline hosting window may replace and re-create).

#include <QString>
#include <filesystem>
#include <functional>

#include "store/clock.h"

namespace vartelo {

class RecordTableStore;
class SettingsFile;
class Prompts;
class HttpEngine;
class SystemCookieStore;
class MessengerBridge;
class DeliveryService;
class LoginProfile;
class HealthMonitor;
class EventLog;
class HealthService;
class CardKeyService;
namespace notify {
class NotifyService;
}

struct AppContext {
    std::filesystem::path dataDir;
    // Every time the program reads or records; tests put a fixed clock in.
    const Clock* clock = &systemClock();
    RecordTableStore* store = nullptr;
    SettingsFile* settings = nullptr;
    Prompts* prompts = nullptr;
    SystemCookieStore* cookies = nullptr;
    HttpEngine* http = nullptr;
    MessengerBridge* bridge = nullptr;
    DeliveryService* delivery = nullptr;
    // The embedded browsers' profile, shared by every main window of the run.
    LoginProfile* loginProfile = nullptr;
    // The ongoing problems and the event log of the run; null in runs without them.
    HealthMonitor* health = nullptr;
    EventLog* eventLog = nullptr;
    HealthService* healthService = nullptr;
    // Notices to the seller's phone and mail; null in runs without them.
    notify::NotifyService* notifyService = nullptr;
    // The stock key that seals the card codes; null in runs without it.
    CardKeyService* cardKeys = nullptr;
    // The seller's messenger account (loaded by each main window's creation,
    // changed by 确定旺旺), read by every send.
    QString senderAccount;
};

}  // namespace vartelo
