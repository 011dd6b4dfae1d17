#pragma once
// Page "监控设置" of the main window: the scan interval, the automatic delivery
// switch, the rating switches and the sender account. The page only lays the
// controls out; what they do is wired by the main window and by the monitoring,
// rating and messenger code.

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vartelo {

class MonitorSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit MonitorSettingsPage(QWidget* parent = nullptr);

    QLineEdit* intervalBox() const { return m_interval; }                 // 编辑框2
    QPushButton* applyIntervalButton() const { return m_apply; }          // 超级按钮4
    QCheckBox* autoDeliveryBox() const { return m_autoDelivery; }         // 选择框2
    QPlainTextEdit* ratingTextBox() const { return m_ratingText; }        // 编辑框5
    QCheckBox* autoRatingBox() const { return m_autoRating; }             // 选择框3
    QCheckBox* optimiseBox() const { return m_optimise; }                 // 选择框4
    QLineEdit* senderBox() const { return m_sender; }                     // 编辑框6
    QPushButton* confirmSenderButton() const { return m_confirmSender; }  // 确定旺旺

private:
    QLineEdit* m_interval = nullptr;
    QPushButton* m_apply = nullptr;
    QCheckBox* m_autoDelivery = nullptr;
    QPlainTextEdit* m_ratingText = nullptr;
    QCheckBox* m_autoRating = nullptr;
    QCheckBox* m_optimise = nullptr;
    QLineEdit* m_sender = nullptr;
    QPushButton* m_confirmSender = nullptr;
};

}  // namespace vartelo
