#include "messenger/gui/manual_send.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include "health/event_log.h"
#include "health/gui/health_service.h"
#include "health/health_monitor.h"
#include "messenger/messenger_bridge.h"
#include "ui/app_context.h"
#include "ui/off_thread.h"

namespace vartelo {

namespace {

// The busy cursor for as long as the send waits (up to the bridge's bound when
// the client is down), whatever way the wait ends.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

QString sentToBuyerText(const QString& buyer) {
    return QStringLiteral("已发送给 ") + buyer;
}

QString sendFailedText(const QString& buyer) {
    return QStringLiteral("发送失败：") + buyer;
}

bool sendByHand(AppContext& context, const QString& action, const std::string& buyer, const std::string& text,
                const OperationReport& report) {
    bool sent = false;
    {
        BusyCursor busy;
        // A second send started meanwhile is refused by the bridge itself.
        sent = context.bridge && context.bridge->sendToBuyer(context.senderAccount.toStdString(), buyer, text);
    }
    const QString shownBuyer = QString::fromStdString(buyer);
    if (context.eventLog) {
        context.eventLog->write(
            sent ? EventKind::Delivery : EventKind::Error,
            (action + QStringLiteral("：") + (sent ? sentToBuyerText(shownBuyer) : sendFailedText(shownBuyer)))
                .toStdString());
    }
    const QString answer = sent ? sentToBuyerText(shownBuyer) : sendFailedText(shownBuyer);
    if (report) report(answer);
    // The client took the text: the messenger works, whatever the last pass met.
    if (sent && context.health && context.health->clear(ProblemKind::MessengerFailing) && context.healthService &&
        report) {
        // The clearing reaches the panes through the event loop and writes its
        // own line there; the seller's answer comes after it. Carried by the
        // program-wide service, so it is dropped should the program end first.
        postTo(context.healthService, [report, answer] { report(answer); });
    }
    return sent;
}

}  // namespace vartelo
