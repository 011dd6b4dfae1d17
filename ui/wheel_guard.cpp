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
        QWidget* parent = box->parentWidget();
        if (!parent) return true;
        // Handed to the box's parent as if it were there: the application
        // passes it up until the scrolling page takes it.
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent moved(box->mapToParent(wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                          wheel->source());
        QApplication::sendEvent(parent, &moved);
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
