#pragma once
// The program-wide notifications: the send queue, the health listener and the
// settings they run on. Lives as long as the health monitor it listens to.

#include <memory>

#include "notify/health_notifier.h"
#include "notify/notify_settings.h"
#include "notify/send_queue.h"

namespace vartelo {
class SettingsFile;
class EventLog;
class HealthMonitor;
class RecordTableStore;
}  // namespace vartelo

namespace vartelo::notify {

// In the data folder: notices unsent when the program ended, for its next start.
inline constexpr const char* kKeptNoticesFile = "未发提醒.json";

class NotifyService {
public:
    // `store` (may be null) gives the daily summary its figures. Times come from
    // the monitor's clock.
    NotifyService(HealthMonitor& health, SettingsFile& settings, SecretStore& secrets, EventLog* log,
                  RecordTableStore* store, QueueOptions options = {});
    ~NotifyService();

    // Reads the settings file and the secrets again and puts them to use.
    void reload();
    const NotifySettings& settings() const { return m_settings; }
    SettingsFile& settingsFile() { return m_file; }
    SecretStore& secrets() { return m_secrets; }
    SendQueue& queue() { return *m_queue; }
    EventLog* log() const { return m_log; }
    const Clock& clock() const { return m_clock; }

private:
    SettingsFile& m_file;
    SecretStore& m_secrets;
    EventLog* m_log;
    const Clock& m_clock;
    NotifySettings m_settings;
    std::unique_ptr<SendQueue> m_queue;
    std::unique_ptr<HealthNotifier> m_notifier;
};

}  // namespace vartelo::notify
