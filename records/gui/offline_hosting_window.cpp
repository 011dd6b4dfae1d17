#include "records/gui/offline_hosting_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "store/settings_file.h"
#include "ui/app_context.h"

namespace vartelo {

QString deliveryStoppedNotice() {
    return QStringLiteral(
        "自动发货已停止：离线托管期间本程序不扫描订单、不发货、不评价。"
        "关闭本窗口回到主窗口后，请重新开启监控。");
}

HostingAddresses hostingAddresses(const QString& siteAddress, bool afterRefresh) {
    // Plain concatenations: a site address ending in "/" gives "//", as the
    // seller typed it.
    HostingAddresses addresses;
    addresses.site = siteAddress;
    addresses.backOffice = siteAddress + (afterRefresh ? QStringLiteral("/admin0/") : QStringLiteral("/admin0"));
    addresses.callback = siteAddress + QStringLiteral("/U/");
    return addresses;
}

OfflineHostingWindow::OfflineHostingWindow(AppContext& context, std::function<void()> onClosed, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_onClosed(std::move(onClosed)) {
    setObjectName(QStringLiteral("离线托管"));
    setWindowTitle(QStringLiteral("离线托管"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kOuterWidth, kOuterHeight);

    auto label = [this](const char* name, const QString& text, const QRect& place) {
        auto* widget = new QLabel(text, this);
        widget->setObjectName(QString::fromUtf8(name));
        widget->setGeometry(place);
        return widget;
    };
    auto edit = [this](const char* name, const QRect& place) {
        auto* widget = new QLineEdit(this);
        widget->setObjectName(QString::fromUtf8(name));
        widget->setGeometry(place);
        return widget;
    };

    // The window stands in for the main window, whose timers are gone with it:
    // the seller must read that nothing is delivered from here.
    auto* stopped = label("标签6", deliveryStoppedNotice(), QRect(16, 8, 536, 40));
    stopped->setWordWrap(true);
    stopped->setStyleSheet(QStringLiteral("color: #c00000;"));

    // One column of captions, right-aligned against one column of boxes of one
    // width, each caption centred on its box's line.
    constexpr int kCaptionLeft = 8, kCaptionWidth = 160, kBoxLeft = 176, kBoxWidth = 368, kRowHeight = 32;
    int rowTop = 56;
    auto row = [&](const char* captionName, const QString& caption, const char* boxName) {
        label(captionName, caption, QRect(kCaptionLeft, rowTop, kCaptionWidth, kRowHeight))
            ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QLineEdit* box = edit(boxName, QRect(kBoxLeft, rowTop, kBoxWidth, kRowHeight));
        rowTop += kRowHeight + 8;
        return box;
    };
    m_site = row("标签2", QStringLiteral("提卡网站："), "编辑框1");
    m_backOffice = row("标签3", QStringLiteral("后台管理："), "编辑框2");
    m_callback = row("标签1", QStringLiteral("淘宝应用回调URL应填写："), "编辑框3");
    m_adminNotice = label("标签5", QString(), QRect(kBoxLeft, rowTop, kBoxWidth, 24));
    label("标签4", QStringLiteral("提示：请登录网站进行离线托管，第一次使用请按刷新"),
          QRect(kCaptionLeft, rowTop + 32, 456, kRowHeight))
        ->setWordWrap(true);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("按钮1"));
    m_refresh->setGeometry(kBoxLeft + kBoxWidth - 72, rowTop + 32, 72, kRowHeight);
    connect(m_refresh, &QPushButton::clicked, this, &OfflineHostingWindow::refresh);

    m_adminNotice->setText(adminNotice());
    showAddresses(false);
}

void OfflineHostingWindow::refresh() {
    showAddresses(true);
}

QString OfflineHostingWindow::readSiteAddress() const {
    if (!m_context.settings) return {};
    return QString::fromStdString(readSetting(*m_context.settings, keys::siteAddress));
}

void OfflineHostingWindow::showAddresses(bool afterRefresh) {
    const HostingAddresses addresses = hostingAddresses(readSiteAddress(), afterRefresh);
    m_site->setText(addresses.site);
    m_backOffice->setText(addresses.backOffice);
    m_callback->setText(addresses.callback);
}

QString OfflineHostingWindow::adminNotice() const {
    // The back office lies outside this program; its first-use credentials are
    // configurable so that a seller's site with other defaults shows its own.
    QString account = QString::fromUtf8(keys::siteAdminAccount.defaultValue);
    QString password = QString::fromUtf8(keys::siteAdminPassword.defaultValue);
    if (m_context.settings) {
        account = QString::fromStdString(readSetting(*m_context.settings, keys::siteAdminAccount));
        password = QString::fromStdString(readSetting(*m_context.settings, keys::siteAdminPassword));
    }
    return QStringLiteral("默认账号：%1 默认密码：%2 请尽快修改").arg(account, password);
}

void OfflineHostingWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitOuterSize();
}

void OfflineHostingWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fitOuterSize();
}

void OfflineHostingWindow::fitOuterSize() {
    // The size is meant with frame and title bar. The frame is known only once
    // the window manager has framed the window, which may come after the show.
    if (m_fittedOuterSize || !isVisible()) return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) return;
    m_fittedOuterSize = true;
    resize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
}

void OfflineHostingWindow::closeEvent(QCloseEvent* event) {
    // The main window comes back before this one goes, so the program never
    // finds itself without a window and never ends on this close.
    if (auto onClosed = std::exchange(m_onClosed, nullptr)) onClosed();
    event->accept();
}

}  // namespace vartelo
