#include "notify/gui/notify_service.h"

#include "notify/daily_figures.h"
#include "store/clock.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"

namespace vartelo::notify {

NotifyService::NotifyService(HealthMonitor& health, SettingsFile& settings, SecretStore& secrets, EventLog* log,
                             RecordTableStore* store, QueueOptions options)
    : m_file(settings), m_secrets(secrets), m_log(log), m_clock(health.clock()) {
    m_settings = loadNotifySettings(m_file);
    options.transfer.caFile = m_settings.caFile;
    if (store && options.keepFile.empty()) options.keepFile = store->dataDir() / kKeptNoticesFile;
    m_queue = std::make_unique<SendQueue>(options, nullptr, m_clock);
    m_queue->setChannels(channelConfigs(m_settings, m_secrets));
    m_queue->resumeKept();
    m_notifier = std::make_unique<HealthNotifier>(health, *m_queue, log, m_settings.policy, m_clock);
    if (store) {
        m_notifier->setFigures([store, &clock = m_clock] { return dailyFigures(*store, clock.localNow()); });
    }
    m_notifier->start();
}

NotifyService::~NotifyService() {
    m_notifier.reset();
    m_queue.reset();
}

void NotifyService::reload() {
    NotifySettings fresh = loadNotifySettings(m_file);
    m_settings = fresh;
    m_queue->setCaFile(m_settings.caFile);
    m_queue->setChannels(channelConfigs(m_settings, m_secrets));
    m_notifier->setSettings(m_settings.policy);
}

}  // namespace vartelo::notify
