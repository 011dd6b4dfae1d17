#pragma once
// What monitoring and the reports of a delivery pass need of a window: the
// monitoring controls, the status panes, the countdown and the lists. The main
// window implements it; nothing here knows the window's other pages.

class QCheckBox;
class QLineEdit;
class QPushButton;
class QString;
class QTimer;
class QWidget;

namespace vartelo {

class DeliveryWindow {
public:
    virtual ~DeliveryWindow() = default;

    virtual QWidget* windowWidget() = 0;          // owner of the controllers, parent of prompts
    virtual QPushButton* monitorButton() = 0;     // 按钮5
    virtual QLineEdit* scanIntervalBox() = 0;     // 编辑框2
    virtual QCheckBox* autoDeliverySwitch() = 0;  // 选择框2
    virtual QTimer* deliveryTimer() const = 0;    // 自动发货时钟
    virtual QTimer* countdownTimer() const = 0;   // 时钟1
    virtual void showSettingsPage() = 0;

    virtual void setPaneText(int index, const QString& text) = 0;
    // Pane 3 from a pass: it keeps an open problem instead while one is open.
    virtual void showOperation(const QString& text) = 0;
    virtual void restartCountdown() = 0;
    virtual void refreshLists() = 0;
};

}  // namespace vartelo
