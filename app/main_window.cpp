#include "app/main_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <vector>

#include "app/app_icon.h"
#include "app/help_window.h"
#include "app/monitor_settings_page.h"
#include "catalogue/gui/catalogue_page.h"
#include "delivery/gui/delivery_service.h"
#include "delivery/gui/monitoring_controller.h"
#include "messenger/gui/custom_send_window.h"
#include "net/gui/login_session.h"
#include "rating/gui/rating_controller.h"
#include "records/gui/records_page.h"
#include "ui/app_context.h"
#include "ui/prompts.h"
#include "ui/timer_period.h"

namespace vartelo {
namespace {

QPushButton* rowButton(QWidget* parent, const char* name, const char* text, int x) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(x, 8, 85, 26);
    return button;
}

}  // namespace

QString offlineHostingQuestion() {
    return QStringLiteral(
        "离线托管期间本程序不会自动发货：监控将停止，新订单需由您的提卡网站处理，"
        "关闭离线托管窗口后要重新开启监控才会继续发货。确定要离线托管吗？");
}

MainWindow::MainWindow(AppContext& context, RowColourRegistry& rowColours, std::function<void(const QUrl&)> openUrl,
                       QWidget* parent)
    : QMainWindow(parent), m_context(context), m_rowColours(rowColours), m_openUrl(std::move(openUrl)) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Vartelo 1.4.2"));
    setWindowIcon(programIcon());
    resize(kWidth, kHeight);

    // The client area at its designed size inside a scroll area: where the
    // screen is too small for the window (a 768-pixel screen at 150 %), the
    // window fits the screen and every control is still reached by scrolling.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("主窗口滚动区"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setObjectName(QStringLiteral("MainWindowClient"));
    client->setMinimumSize(kClientWidth, kClientHeight);
    scroll->setWidget(client);
    setCentralWidget(scroll);
    m_client = client;

    buildButtonRow(client);
    buildPages(client);
    buildOutOfViewControls(client);
    buildStatusBar();
    buildTimers();
    buildMenus();
    buildTray();
    connectPageButtons();
    createBrowsers();
    connectMonitoring();
    buildHealth();
    buildHeldPage();
    fitToScreen();
    // The seller's own sends answer in pane 3.
    connect(m_recordsPage, &RecordsPage::operationReported, this,
            [this](const QString& text) { setPaneText(3, text); });
    m_rating = new RatingController(
        m_context,
        RatingView{this, m_settingsPage->autoRatingBox(), m_settingsPage->ratingTextBox(), m_ratingTimer,
                   [page = m_recordsPage] { return page->gridRowCount(); },
                   [page = m_recordsPage](int row, int column) { return page->gridText(row, column); }},
        this);
}

MainWindow::~MainWindow() {
    stopTimers();
}

void MainWindow::buildButtonRow(QWidget* client) {
    auto* monitor = rowButton(client, "按钮5", "开启监控", 8);
    auto* records = rowButton(client, "按钮7", "发货记录", 112);
    auto* catalogue = rowButton(client, "按钮2", "卡密管理", 216);
    auto* settings = rowButton(client, "按钮3", "监控设置", 320);
    auto* offline = rowButton(client, "按钮4", "离线托管", 424);

    connect(monitor, &QPushButton::clicked, this, &MainWindow::toggleMonitoring);
    connect(records, &QPushButton::clicked, this, [this] {
        m_recordsPage->loadDeliveryRecords();
        selectPage(RecordsPageIndex);
    });
    connect(catalogue, &QPushButton::clicked, this, [this] { selectPage(CataloguePageIndex); });
    connect(settings, &QPushButton::clicked, this, [this] { selectPage(SettingsPage); });
    connect(offline, &QPushButton::clicked, this, [this] {
        // The hosting window takes this window's place and its timers with it:
        // delivery stops, which the seller must agree to while it runs.
        if (isMonitoring() && !m_context.prompts->confirm(this, QStringLiteral("离线托管"), offlineHostingQuestion()))
            return;
        Q_EMIT offlineHostingRequested();
    });
}

void MainWindow::buildPages(QWidget* client) {
    m_tabs = new QTabWidget(client);
    m_tabs->setObjectName(QStringLiteral("高级选择夹1"));
    m_tabs->setGeometry(8, 40, 794, 504);
    // The page background; the list views of page 2 take it for their odd rows.
    QPalette palette = m_tabs->palette();
    palette.setColor(QPalette::Window, QColor(232, 241, 252));
    m_tabs->setPalette(palette);

    m_settingsPage = new MonitorSettingsPage(m_tabs);
    m_recordsPage = new RecordsPage(m_context, m_tabs);
    m_cataloguePage = new CataloguePage(m_context, m_tabs);
    auto* offlinePage = new QWidget(m_tabs);
    m_tabs->addTab(m_settingsPage, QStringLiteral("监控设置"));
    m_tabs->addTab(m_recordsPage, QStringLiteral("已发卡密"));
    m_tabs->addTab(m_cataloguePage, QStringLiteral("卡密管理"));
    m_tabs->addTab(offlinePage, QStringLiteral("离线托管"));

    connect(m_cataloguePage, &CataloguePage::refreshListsRequested, this, &MainWindow::refreshLists);
    connect(m_recordsPage, &RecordsPage::pageRequested, this, &MainWindow::selectPage);
}

void MainWindow::buildOutOfViewControls(QWidget* client) {
    m_countdownBox = new QLineEdit(client);
    m_countdownBox->setObjectName(QStringLiteral("编辑框4"));
    m_countdownBox->setGeometry(kCountdownBoxPlace);
    // Out of view by its place only at the designed width: a maximised window
    // would show it. It is never the seller's to see.
    m_countdownBox->hide();

    // 取出卡密 belongs to the stock page; it is only put here when that page has
    // not placed one itself, so the window never holds two.
    if (!findChild<QAbstractButton*>(QStringLiteral("按钮1"))) {
        auto* takeCard = new QPushButton(QStringLiteral("取出卡密"), client);
        takeCard->setObjectName(QStringLiteral("按钮1"));
        takeCard->setGeometry(kTakeCardButtonPlace);
        takeCard->hide();
    }
}

void MainWindow::buildStatusBar() {
    auto* bar = statusBar();
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    // The last pane's frame stays clear of the window's edge.
    bar->setContentsMargins(0, 0, 4, 0);
    struct PaneSpec {
        int width;
        const char* text;
        // The texts the pane usually carries; it is made wide enough for the widest.
        std::vector<const char*> usual;
    };
    const std::array<PaneSpec, 6> panes{{
        {63, "运行状态：", {}},
        {100, "", {"等待开启监控", "监控中", "已停止监控"}},
        {100, "正在进行的操作：", {}},
        {150, "", {"初始化中......", "初始化完毕！", "已开启发货", "发货到买家聊天窗口", "未发现待发货订单"}},
        {100, "扫描时间倒计：", {}},
        {50, "未开启监控", {}},
    }};
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const PaneSpec& spec = panes[i];
        auto* pane = new QLabel(bar);
        pane->setObjectName(QStringLiteral("状态条1_%1").arg(i));
        // The fixed captions are borderless; the panes that carry values are framed.
        pane->setFrameStyle(i % 2 == 0 ? QFrame::NoFrame : (QFrame::Panel | QFrame::Sunken));
        int width = spec.width;
        const int frame = 2 * pane->frameWidth() + 2 * pane->margin() + 4;
        for (const char* text : spec.usual) {
            width = std::max(width, pane->fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + frame);
        }
        width = std::max(width, pane->fontMetrics().horizontalAdvance(QString::fromUtf8(spec.text)) + frame);
        m_panes[i] = pane;
        setPaneText(static_cast<int>(i), QString::fromUtf8(spec.text));
        if (i == 3) {
            // The current operation names items ("库存不足：…"): it takes the
            // room the bar has left.
            pane->setMinimumWidth(width);
            bar->addWidget(pane, 1);
        } else {
            pane->setFixedWidth(width);
            bar->addWidget(pane);
        }
    }
}

void MainWindow::buildTimers() {
    auto timer = [this](const char* name) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromUtf8(name));
        return t;
    };
    m_deliveryTimer = timer("自动发货时钟");
    m_countdownTimer = timer("时钟1");
    m_cookieTimer = timer("更新Cookie");
    m_ratingTimer = timer("自动评价时钟");
    connect(m_deliveryTimer, &QTimer::timeout, this, &MainWindow::startDeliveryCycle);
    connect(m_countdownTimer, &QTimer::timeout, this, &MainWindow::countdownStep);
    connect(m_cookieTimer, &QTimer::timeout, this, &MainWindow::reloadLoginPage);
    connect(m_ratingTimer, &QTimer::timeout, this, &MainWindow::rateNextOrder);
    setPeriod(m_deliveryTimer, 0);
    setPeriod(m_countdownTimer, 0);
    setPeriod(m_cookieTimer, 600000);
    setPeriod(m_ratingTimer, 0);
}

void MainWindow::buildMenus() {
    auto* refresh = menuBar()->addMenu(QStringLiteral("刷新"));
    refresh->setObjectName(QStringLiteral("刷新"));
    auto* refreshLogin = refresh->addAction(QStringLiteral("刷新登录"));
    refreshLogin->setObjectName(QStringLiteral("刷新登录"));
    auto* refreshAgain = refresh->addAction(QStringLiteral("再刷新"));
    refreshAgain->setObjectName(QStringLiteral("再刷新"));
    connect(refreshLogin, &QAction::triggered, this, &MainWindow::reloadBrowsers);
    connect(refreshAgain, &QAction::triggered, this, &MainWindow::reloadBrowsers);
}

void MainWindow::connectPageButtons() {
    connect(m_settingsPage->confirmSenderButton(), &QPushButton::clicked, this,
            [this] { confirmSenderAccount(m_context, this, m_settingsPage->senderBox()); });

    // 帮助教程: the help shipped with the program, beside the window; one at a time.
    connect(m_recordsPage->helpButton(), &QAbstractButton::clicked, this, [this] {
        if (auto* open = findChild<HelpWindow*>()) {
            open->raise();
            open->activateWindow();
            return;
        }
        auto* help = new HelpWindow(this);
        help->show();
    });
    // 查单: the cursor into 记录搜索框, its text selected for typing over.
    connect(m_recordsPage->lookUpOrderButton(), &QAbstractButton::clicked, this, [this] {
        selectPage(RecordsPageIndex);
        QLineEdit* box = m_recordsPage->searchBox();
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
    });
}

void MainWindow::selectPage(int index) {
    m_tabs->setCurrentIndex(index);
}

void MainWindow::setPaneText(int index, const QString& text) {
    QLabel* pane = statusPane(index);
    pane->setText(text);
    // A text longer than its pane is still read in full from the tip.
    pane->setToolTip(text);
}

void MainWindow::restartCountdown() {
    // The interval in force, not what the box holds: a text 设置 refused, or one
    // typed but never applied, says nothing about when the next scan comes.
    m_countdownBox->setText(QString::number(m_monitoring ? m_monitoring->intervalSeconds()
                                                         : MonitoringController::kDefaultIntervalSeconds));
}

void MainWindow::stopTimers() {
    for (QTimer* t : {m_deliveryTimer, m_countdownTimer, m_cookieTimer, m_ratingTimer}) {
        if (t) setPeriod(t, 0);
    }
}

// --- Hooks: empty until the code that owns each behaviour fills them in. -----

// The login browser 互联网浏览器1 at kLoginBrowserPlace and the second browser
// 互联网浏览器2 at kSecondBrowserPlace, both out of view.
void MainWindow::createBrowsers() {
    if (!m_context.loginProfile) return;
    m_login = new LoginSession(m_client, *m_context.loginProfile, loginPageUrl(*m_context.settings));
    connect(m_login, &LoginSession::operationChanged, this, [this](const QString& text) { showOperation(text); });
    connect(m_login, &LoginSession::loginRecognised, this, &MainWindow::onLoginRecognised);
    // Hidden, not only placed right of the window: a maximised window would
    // uncover them. The login browser comes into view when the login shows it.
    m_login->loginBrowser()->hide();
    m_login->secondBrowser()->hide();
}

void MainWindow::onLoginRecognised(bool firstTime) {
    // After the seller's stop, only the seller's next start turns monitoring on
    // again; the reloads that keep the session alive land on the logged-in page
    // as well and must not.
    if (m_stoppedBySeller) return;
    noteMonitoringStarted();
    findChild<QPushButton*>(QStringLiteral("按钮5"))->setText(QStringLiteral("停止监控"));
    setPaneText(1, QStringLiteral("监控中"));
    noteLoginRecognised();
    if (firstTime) {
        m_tabs->setTabText(SettingsPage, QStringLiteral("店铺发货设置"));
        m_tabs->setTabEnabled(RecordsPageIndex, true);
        refreshLists();
    }
    m_monitoring->applyScanInterval(false);
    m_login->navigateSecondBrowser();
    setUpRatingAtLogin();
}

// Compiles the order-page patterns of the program-wide pattern objects.
void MainWindow::compileOrderPatterns() {
    if (!m_context.delivery) return;
    // The reading rules of the pending list are settings (section 待发货页面).
    m_context.delivery->patterns().compile(m_context.settings ? readPageRules(*m_context.settings)
                                                              : PageRules::defaults());
}

// Sends 互联网浏览器1 to the login page, still out of view.
void MainWindow::navigateLoginBrowser() {
    if (m_login) m_login->navigateToLoginPage();
}

// 按钮5: starts or stops monitoring.
void MainWindow::toggleMonitoring() {
    const bool wasOn = findChild<QPushButton*>(QStringLiteral("按钮5"))->text() != QStringLiteral("开启监控");
    m_monitoring->toggleMonitoring();
    if (wasOn) m_stoppedBySeller = true;
}

// 自动发货时钟: one delivery cycle.
void MainWindow::startDeliveryCycle() {
    m_monitoring->startDeliveryCycle();
}

void MainWindow::applyScanInterval() {
    m_monitoring->applyScanInterval(true);
}

void MainWindow::connectMonitoring() {
    m_monitoring = new MonitoringController(m_context, *this, m_context.delivery);
    m_monitoring->setShowLoginBrowser([this] {
        m_stoppedBySeller = false;
        if (m_login) m_login->showLoginBrowser();
    });
    // A pass that outlived the previous window reports to this one.
    if (m_context.delivery) m_context.delivery->setWindow(this, this);
    connect(m_settingsPage->applyIntervalButton(), &QPushButton::clicked, this, &MainWindow::applyScanInterval);
    connect(m_settingsPage->autoDeliveryBox(), &QCheckBox::clicked, this,
            [this](bool checked) { m_settingsPage->intervalBox()->setEnabled(checked); });
    if (auto* empty = findChild<QPushButton*>(QStringLiteral("空发货"))) {
        connect(empty, &QPushButton::clicked, m_monitoring, &MonitoringController::emptyDelivery);
    }
}

// 更新Cookie: reloads the login browser's page, keeping the session in use.
void MainWindow::reloadLoginPage() {
    if (m_login) m_login->reloadLoginBrowser();
}

// 刷新登录 and 再刷新: reload the login browser, then the second browser.
void MainWindow::reloadBrowsers() {
    if (m_login) m_login->reloadBoth();
}

// 自动评价时钟: rates the next delivered order.
void MainWindow::rateNextOrder() {
    m_rating->rateNextBuyer();
}

// The last step of a recognised login: the automatic rating from the settings file.
void MainWindow::setUpRatingAtLogin() {
    m_rating->setUpAtLogin();
}

}  // namespace vartelo
