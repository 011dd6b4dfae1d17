#include "health/gui/health_presenter.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "health/gui/health_service.h"
#include "health/gui/health_window.h"
#include "health/problem_texts.h"

namespace vartelo {

HealthPresenter::HealthPresenter(HealthService& service, HealthWindow& window, QObject* parent)
    : QObject(parent), m_health(service.monitor()), m_window(window) {
    m_recovery.setSingleShot(true);
    m_recovery.setInterval(kRecoveryWaitMs);
    connect(&m_recovery, &QTimer::timeout, this, [this] {
        if (m_health.isOpen(ProblemKind::LoginEnded)) m_window.showLoginBrowser();
    });
    connect(&service, &HealthService::changed, this, &HealthPresenter::onChanged);
}

bool HealthPresenter::holdsOperationPane() const {
    return m_health.anyOpen();
}

void HealthPresenter::onChanged(const HealthChange& change) {
    const QString name = QString::fromUtf8(problemKindRow(change.problem.condition)->caption);
    const bool login = change.problem.condition == ProblemKind::LoginEnded;
    if (change.began) {
        balloon(QStringLiteral("Vartelo：") + name, QString::fromStdString(change.problem.text), true);
        if (login) {
            m_window.reloadLoginBrowser();
            m_recovery.start();
        }
    } else {
        const QString text = login ? QString::fromUtf8(problemText::loginRecovered)
                                   : QStringLiteral("已恢复：") + QString::fromStdString(change.problem.text);
        balloon(QStringLiteral("Vartelo：") + (login ? text : QStringLiteral("问题已解除")), text, false);
        if (login) m_recovery.stop();
        if (!m_health.anyOpen()) m_window.setPaneText(3, text);
    }
    refresh();
}

void HealthPresenter::balloon(const QString& title, const QString& text, bool warning) {
    if (QSystemTrayIcon* tray = m_window.trayIcon(); tray && QSystemTrayIcon::supportsMessages()) {
        tray->showMessage(title, text, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, 10000);
    }
    Q_EMIT balloonShown(title, text);
}

void HealthPresenter::refresh() {
    const std::vector<Problem> open = m_health.openProblems();
    if (!open.empty()) m_window.setPaneText(3, QString::fromStdString(open.back().text));
    if (m_window.isMonitoring()) {
        QString state = QStringLiteral("监控中");
        if (m_health.isOpen(ProblemKind::LoginEnded)) {
            state = QStringLiteral("登录失效");
        } else if (!open.empty()) {
            state = QStringLiteral("异常");
        }
        m_window.setPaneText(1, state);
    }
    applyTray();
}

void HealthPresenter::loginRecognised() {
    m_recovery.stop();
}

QString HealthPresenter::trayTip() const {
    QString tip = m_window.trayTitle();
    for (const Problem& p : m_health.openProblems()) tip += QLatin1Char('\n') + QString::fromStdString(p.text);
    return tip;
}

void HealthPresenter::applyTray() {
    QSystemTrayIcon* tray = m_window.trayIcon();
    if (!tray) return;
    if (loginLost()) {
        tray->setIcon(loginLostIcon(m_window.normalTrayIcon()));
    } else {
        tray->setIcon(m_health.anyOpen() ? warningIcon(m_window.normalTrayIcon()) : m_window.normalTrayIcon());
    }
    tray->setToolTip(trayTip());
}

bool HealthPresenter::loginLost() const {
    return m_health.isOpen(ProblemKind::LoginEnded);
}

QIcon HealthPresenter::loginLostIcon(const QIcon& base) {
    // The program's icon with a blue padlock in its corner.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(size, size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal mark = size * 0.6;
        const QRectF place(size - mark, size - mark, mark, mark);
        painter.setPen(QPen(Qt::white, qMax(1.0, size / 16.0)));
        painter.setBrush(QColor(0, 90, 200));
        painter.drawRoundedRect(place, mark * 0.2, mark * 0.2);
        // The lock: a shackle over a body.
        const qreal w = mark * 0.5, h = mark * 0.32;
        const QRectF body(place.center().x() - w / 2, place.center().y(), w, h);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawRect(body);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, qMax(1.0, mark * 0.1)));
        const QRectF shackle(body.left() + w * 0.15, body.top() - h * 0.9, w * 0.7, h * 1.6);
        painter.drawArc(shackle, 0, 180 * 16);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon HealthPresenter::warningIcon(const QIcon& base) {
    // The program's icon with a red mark in its corner: told apart at a glance
    // in a crowded notification area, even at 16 pixels.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(size, size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal mark = size * 0.55;
        const QRectF place(size - mark, size - mark, mark, mark);
        painter.setPen(QPen(Qt::white, qMax(1.0, size / 16.0)));
        painter.setBrush(QColor(220, 0, 0));
        painter.drawEllipse(place);
        QFont font;
        font.setBold(true);
        font.setPixelSize(qMax(6, int(mark * 0.8)));
        painter.setFont(font);
        painter.drawText(place, Qt::AlignCenter, QStringLiteral("!"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace vartelo
