#pragma once
// Timers are the program's only scheduling means. A period of 0 means stopped,
// and setting a period restarts the timer from zero, whatever it did before.

#include <QTimer>

namespace vartelo {

inline void setPeriod(QTimer* timer, int milliseconds) {
    if (milliseconds <= 0)
        timer->stop();
    else
        timer->start(milliseconds);
}

inline int periodOf(const QTimer* timer) {
    return timer->isActive() ? timer->interval() : 0;
}

}  // namespace vartelo
