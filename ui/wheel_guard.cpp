#include "ui/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QWheelEvent>

namespace vartelo {

namespace {

class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* box = qobject_cast<QWidget*>(watched);
        if (!box || box->hasFocus()) return false;
        // Offered to the box's parents in turn, as if it had been turned over
        // them, until one takes it: the scrolling page does. (The application
        // itself passes on only wheel events that came from the mouse.)
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QPointF at = wheel->position();
        QWidget* from = box;
        for (QWidget* up = box->parentWidget(); up; from = up, up = up->parentWidget()) {
            at = from->mapToParent(at);
            QWheelEvent moved(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                              wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
            moved.setAccepted(false);
            QApplication::sendEvent(up, &moved);
            if (moved.isAccepted() || up->isWindow()) break;
        }
        return true;
    }
};

}  // namespace

void leaveWheelToPageUnlessFocused(QWidget* root) {
    auto* guard = new WheelGuard(root);
    for (QAbstractSpinBox* box : root->findChildren<QAbstractSpinBox*>()) {
        // Not WheelFocus: turning the wheel over it must not take the focus.
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(guard);
    }
}

}  // namespace vartelo
