#include "messenger/gui/ui_delay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <thread>

namespace vartelo {

void uiAwareDelay(std::chrono::milliseconds duration) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        std::this_thread::sleep_for(duration);
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(duration);
    // Clicks and keys wait until the send is over: a second send started from
    // them would have to wait for this one, which cannot end beneath it. They
    // are not lost; they are handled once the send returns, one after the other.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

std::function<void(std::chrono::milliseconds)> makeUiAwareDelay() {
    return &uiAwareDelay;
}

}  // namespace vartelo
