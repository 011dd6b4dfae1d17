#pragma once
// 提醒设置: the channels with a 测试 button each, the event switches, the
// reminder period, the hourly cap, quiet hours and the daily summary time.
// Secrets typed here go to the credential store on 保存, never to the settings
// file; stored ones are never read back into a field, only said to be there.

#include <QWidget>
#include <map>
#include <memory>

#include "notify/channels.h"
#include "notify/notice.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimer;
class QVBoxLayout;

namespace vartelo::notify {

class ChannelTester;
class NotifyService;

class NotifySettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit NotifySettingsPage(NotifyService& service, QWidget* parent = nullptr);
    ~NotifySettingsPage() override;

    // A section of another part's settings, below this page's own.
    void addSection(QWidget* section);
    void load();
    // Writes the settings file and the credential store, then applies both.
    bool save();
    void test(ChannelType type);

private:
    struct ChannelRow {
        QCheckBox* enabled = nullptr;
        QLineEdit* webhook = nullptr;
        QLineEdit* secret = nullptr;
        QLabel* status = nullptr;
    };

    QWidget* buildChannels();
    QWidget* buildMail();
    QWidget* buildPolicy();
    ChannelConfig typedConfig(ChannelType type);
    void showFailures();
    void testFinished(ChannelType type, const QString& answer);

    NotifyService& m_service;
    std::map<ChannelType, ChannelRow> m_rows;
    QLineEdit* m_mailServer = nullptr;
    QSpinBox* m_mailPort = nullptr;
    QComboBox* m_mailSecurity = nullptr;
    QLineEdit* m_mailAccount = nullptr;
    QLineEdit* m_mailPassword = nullptr;
    QLineEdit* m_mailFrom = nullptr;
    QLineEdit* m_mailTo = nullptr;
    QLineEdit* m_caFile = nullptr;
    std::map<NoticeKind, QCheckBox*> m_kinds;
    QSpinBox* m_reminder = nullptr;
    QSpinBox* m_cap = nullptr;
    QLineEdit* m_quietFrom = nullptr;
    QLineEdit* m_quietUntil = nullptr;
    QLineEdit* m_summaryAt = nullptr;
    QLabel* m_saved = nullptr;
    QVBoxLayout* m_column = nullptr;
    QTimer* m_failureTimer = nullptr;
    std::unique_ptr<ChannelTester> m_tester;
};

// "最近一次发送失败：<reason>, <time>"
QString failureText(const std::string& reason, std::time_t at);

}  // namespace vartelo::notify
