#include "app/application.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include "app/app_icon.h"
#include "app/guarded_application.h"
#include "app/instance_guard.h"
#include "app/main_window.h"
#include "delivery/gui/delivery_service.h"
#include "delivery/health_reporter.h"
#include "health/event_log.h"
#include "health/gui/health_service.h"
#include "health/health_monitor.h"
#include "health/stock_alerts.h"
#include "held/held_gate.h"
#include "messenger/gui/messenger_setup.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_system.h"
#include "net/gui/login_profile.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "net/system_cookie_store.h"
#include "notify/gui/notify_service.h"
#include "records/gui/offline_hosting_window.h"
#include "seal/gui/card_key_service.h"
#include "seal/gui/recovery_key_window.h"
#include "store/clock.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "ui/keychain_secret_store.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {
// "1" from the start that made the stock key until the seller confirms, with
// 我已妥善保存, that the recovery key is kept: its window comes back at each start.
constexpr SettingKey kRecoveryKeyPending{"卡密加密", "恢复密钥待确认", "0"};
}  // namespace

Application::Application(std::filesystem::path dataDir, Prompts* prompts, std::unique_ptr<InstanceGuard> guard,
                         const Clock& clock)
    : m_guard(std::move(guard)) {
    m_context.clock = &clock;
    if (!prompts) {
        m_ownPrompts = std::make_unique<QtPrompts>();
        prompts = m_ownPrompts.get();
    }
    m_store = std::make_unique<RecordTableStore>(dataDir);
    m_settings = std::make_unique<SettingsFile>(SettingsFile::defaultPath(dataDir));
    m_context.dataDir = std::move(dataDir);
    m_context.store = m_store.get();
    m_context.settings = m_settings.get();
    m_context.prompts = prompts;
    createServiceObjects();

    m_seams.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    m_seams.exitEventLoop = [](int code) { QCoreApplication::exit(code); };

    if (auto* guarded = qobject_cast<GuardedApplication*>(QCoreApplication::instance())) {
        guarded->setPrompts(prompts);
    }
    if (m_guard) {
        connect(m_guard.get(), &InstanceGuard::showRequested, this, [this] {
            if (m_window) {
                m_window->showMainWindow();
            } else if (m_hosting) {
                m_hosting->showNormal();
                m_hosting->raise();
                m_hosting->activateWindow();
            }
        });
    }
}

Application::~Application() {
    if (!m_ended) {
        destroyMainWindow();
        delete m_hosting.data();
        releaseProgramWideObjects();
    }
    if (auto* guarded = qobject_cast<GuardedApplication*>(QCoreApplication::instance())) {
        if (guarded->prompts() == m_context.prompts) guarded->setPrompts(nullptr);
    }
}

// The login's cookie store, the HTTP engine and the messenger bridge are made
// here and handed over with keep(), their pointers put into the context.
void Application::createServiceObjects() {
    // First: the log and the problems outlive everything that reports to them.
    m_context.eventLog = keep(std::make_unique<EventLog>(m_context.dataDir / "log", *m_context.clock));
    m_context.health = keep(std::make_unique<HealthMonitor>(*m_context.clock));
    keep(std::make_unique<Subscription>(logHealthChanges(*m_context.health, *m_context.eventLog)));
    m_context.healthService = keep(std::make_unique<HealthService>(*m_context.health));
    m_context.eventLog->write(EventKind::Program, "程序启动");
    auto* secrets = keep(std::make_unique<KeychainSecretStore>());
    m_context.cardKeys =
        keep(std::make_unique<CardKeyService>(*m_context.store, *secrets, m_context.health, m_context.eventLog));
    m_context.notifyService = keep(std::make_unique<notify::NotifyService>(
        *m_context.health, *m_context.settings, *secrets, m_context.eventLog, m_context.store));
    m_context.cookies = keep(std::make_unique<SystemCookieStore>());
    m_context.http = keep(std::make_unique<HttpEngine>(m_context.cookies));
    m_context.http->setMaxBodyBytes(answerLimitBytes(*m_context.settings));
    // Released before the cookie store it keeps in step, and only after the
    // main window whose browsers use it.
    m_context.loginProfile = keep(std::make_unique<LoginProfile>(m_context.cookies));
    WindowSystem* windows = keep(makePlatformWindowSystem(*m_context.settings));
    m_context.bridge = keep(makeMessengerBridge(*m_context.store, *windows));
    // Last: released first by the end routine, so a running pass ends while
    // the engine and the bridge it uses still exist.
    m_context.delivery = keep(std::make_unique<DeliveryService>(m_context, heldGateFactory(*m_context.clock)));
    m_context.delivery->setCardKeyMissing([keys = m_context.cardKeys] { return keys && keys->cardKeyMissing(); });
    SettingsFile* settings = m_context.settings;
    RecordTableStore* store = m_context.store;
    m_context.delivery->setStockThreshold([settings, store](const std::string& item) {
        const std::optional<long long> own = readStockThreshold(*store, item);
        return own ? *own : defaultStockThreshold(*settings);
    });
}

void Application::prepareCardKeys() {
    if (m_cardKeysPrepared || !m_context.cardKeys) return;
    m_cardKeysPrepared = true;
    m_context.cardKeys->start();
    connect(m_context.cardKeys, &CardKeyService::keyMadeLater, this, [this] {
        if (m_window) (new RecoveryKeyWindow(m_context.cardKeys->recoveryText(), true, m_window))->show();
    });
}

bool Application::start() {
    MainWindow* window = createMainWindow();
    if (!window) return false;
    window->show();
    if (m_cardKeysPrepared) showCardKeyNotices(window);
    return true;
}

void Application::showCardKeyNotices(MainWindow* window) {
    CardKeyService& cardKeys = *m_context.cardKeys;
    SettingsFile* settings = m_context.settings;
    // Shown when the key is made, and at every start after it until the seller
    // confirms that the recovery key is kept somewhere safe.
    if (cardKeys.keyMadeAtStart()) writeSetting(*settings, kRecoveryKeyPending, "1");
    const bool pending = readSetting(*settings, kRecoveryKeyPending) == "1";
    const QString recovery = pending && cardKeys.mode() == CardKeyMode::Sealed ? cardKeys.recoveryText() : QString();
    if (!recovery.isEmpty()) {
        auto* shown = new RecoveryKeyWindow(recovery, cardKeys.keyMadeAtStart(), window);
        shown->setPrompts(m_context.prompts);
        shown->setOnConfirmed([settings] { writeSetting(*settings, kRecoveryKeyPending, "0"); });
        shown->show();
    }
    if (!cardKeys.notice().isEmpty())
        m_context.prompts->message(
            window, QStringLiteral("卡密加密"), cardKeys.notice(),
            cardKeys.mode() == CardKeyMode::Locked ? PromptIcon::Error : PromptIcon::Exclamation);
}

MainWindow* Application::createMainWindow() {
    if (m_window) return m_window;
    auto* window = new MainWindow(m_context, m_rowColours, [this](const QUrl& url) { m_seams.openUrl(url); });
    m_window = window;
    // Queued: 退出软件 is chosen inside the window's own menu, which must not be
    // destroyed under its feet.
    connect(
        window, &MainWindow::quitRequested, this, [this] { endProgram(0); }, Qt::QueuedConnection);
    // Queued for the same reason: 按钮4's click handler runs inside the window.
    connect(window, &MainWindow::offlineHostingRequested, this, &Application::openOfflineHosting, Qt::QueuedConnection);
    if (!window->runCreationSequence()) {
        endProgram(0);
        return nullptr;
    }
    Q_EMIT mainWindowCreated(window);
    return window;
}

void Application::destroyMainWindow() {
    if (!m_window) return;
    MainWindow* window = m_window;
    m_window = nullptr;
    window->stopTimers();
    window->hide();
    delete window;
}

void Application::openOfflineHosting() {
    if (m_ended || m_hosting) return;
    // Each of the two windows stands before the other goes, so the program is
    // never without a window; the main window's timers go with it, so nothing
    // is scanned, delivered or rated meanwhile.
    m_hosting = new OfflineHostingWindow(m_context, [this] {
        if (m_ended || m_window) return;
        if (MainWindow* window = createMainWindow()) window->show();
    });
    m_hosting->setWindowIcon(programIcon());
    m_hosting->show();
    destroyMainWindow();
}

OfflineHostingWindow* Application::offlineHostingWindow() const {
    return m_hosting;
}

// Without its callback, so that the end brings no main window back; deferred,
// since the end may come from inside the hosting window's own close.
void Application::dropOfflineHosting() {
    if (!m_hosting) return;
    OfflineHostingWindow* hosting = m_hosting;
    m_hosting = nullptr;
    hosting->hide();
    hosting->deleteLater();
}

void Application::endProgram(int code) {
    if (m_ended) return;
    m_ended = true;
    m_exitCode = code;
    destroyMainWindow();
    dropOfflineHosting();
    if (m_context.eventLog) m_context.eventLog->write(EventKind::Program, "程序退出");
    releaseProgramWideObjects();
    Q_EMIT programEnded(code);
    m_seams.exitEventLoop(code);
}

void Application::releaseProgramWideObjects() {
    while (!m_kept.empty()) m_kept.pop_back();
    m_rowColours.clear();
}

}  // namespace vartelo
