#include "notify/gui/notify_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "health/event_log.h"
#include "notify/gui/channel_tester.h"
#include "notify/gui/notify_service.h"
#include "notify/notify_settings.h"
#include "store/settings_file.h"
#include "ui/off_thread.h"

namespace vartelo::notify {

namespace {
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}
QString q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
QString name(const char* prefix, ChannelType type) {
    return q(prefix) + q(channelKey(type));
}
std::string text(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

QLineEdit* secretEdit(const QString& objectName) {
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}
}  // namespace

QString failureText(const std::string& reason, std::time_t at) {
    return q("最近一次发送失败：") + q(reason) + QStringLiteral(", ") +
           QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

NotifySettingsPage::NotifySettingsPage(NotifyService& service, QWidget* parent) : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("提醒设置"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    m_column = column;
    column->addWidget(buildChannels());
    column->addWidget(buildMail());
    column->addWidget(buildPolicy());
    auto* saveRow = new QHBoxLayout;
    auto* saveButton = new QPushButton(q("保存"));
    saveButton->setObjectName(QStringLiteral("提醒_保存"));
    m_saved = new QLabel;
    m_saved->setObjectName(QStringLiteral("提醒_保存结果"));
    saveRow->addWidget(saveButton);
    saveRow->addWidget(m_saved, 1);
    column->addLayout(saveRow);
    column->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });

    m_failureTimer = new QTimer(this);
    connect(m_failureTimer, &QTimer::timeout, this, &NotifySettingsPage::showFailures);
    m_failureTimer->start(2000);
    m_tester = std::make_unique<ChannelTester>([this](ChannelType type, const std::string& reason) {
        const QString answer = reason.empty() ? q("测试成功：对方已接收") : q("测试失败：") + q(reason);
        // Dropped with the page: the tester goes first in its destructor.
        postTo(this, [this, type, answer] { testFinished(type, answer); });
    });
    load();
}

NotifySettingsPage::~NotifySettingsPage() {
    m_tester.reset();
}

QWidget* NotifySettingsPage::buildChannels() {
    auto* box = new QGroupBox(q("群机器人与 Webhook"));
    auto* grid = new QGridLayout(box);
    int row = 0;
    for (ChannelType type : {ChannelType::WeCom, ChannelType::DingTalk, ChannelType::Feishu, ChannelType::Webhook}) {
        ChannelRow r;
        r.enabled = new QCheckBox(q(channelCaption(type)));
        r.enabled->setObjectName(name("提醒_启用_", type));
        r.webhook = secretEdit(name("提醒_地址_", type));
        r.webhook->setPlaceholderText(q("Webhook 地址"));
        grid->addWidget(r.enabled, row, 0);
        grid->addWidget(r.webhook, row, 1);
        if (type == ChannelType::DingTalk || type == ChannelType::Feishu) {
            r.secret = secretEdit(name("提醒_密钥_", type));
            r.secret->setPlaceholderText(q("加签密钥（可选）"));
            grid->addWidget(r.secret, row, 2);
        }
        auto* test = new QPushButton(q("测试"));
        test->setObjectName(name("提醒_测试_", type));
        connect(test, &QPushButton::clicked, this, [this, type] { this->test(type); });
        grid->addWidget(test, row, 3);
        r.status = new QLabel;
        r.status->setObjectName(name("提醒_状态_", type));
        r.status->setWordWrap(true);
        grid->addWidget(r.status, row + 1, 1, 1, 3);
        m_rows[type] = r;
        row += 2;
    }
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
    return box;
}

QWidget* NotifySettingsPage::buildMail() {
    auto* box = new QGroupBox(q("邮件（SMTP）"));
    auto* form = new QFormLayout(box);
    ChannelRow r;
    r.enabled = new QCheckBox(q("启用邮件"));
    r.enabled->setObjectName(name("提醒_启用_", ChannelType::Mail));
    form->addRow(r.enabled);
    auto line = [&](const char* label, const char* object) {
        auto* edit = new QLineEdit;
        edit->setObjectName(q(object));
        form->addRow(q(label), edit);
        return edit;
    };
    m_mailServer = line("服务器", "提醒_邮件服务器");
    m_mailPort = new QSpinBox;
    m_mailPort->setObjectName(QStringLiteral("提醒_邮件端口"));
    m_mailPort->setRange(1, 65535);
    form->addRow(q("端口"), m_mailPort);
    m_mailSecurity = new QComboBox;
    m_mailSecurity->setObjectName(QStringLiteral("提醒_邮件加密"));
    m_mailSecurity->addItems({QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
    form->addRow(q("加密"), m_mailSecurity);
    m_mailAccount = line("账号", "提醒_邮件账号");
    m_mailPassword = secretEdit(QStringLiteral("提醒_邮件密码"));
    form->addRow(q("密码"), m_mailPassword);
    m_mailFrom = line("发件人", "提醒_发件人");
    m_mailTo = line("收件人", "提醒_收件人");
    m_caFile = line("信任的 CA 证书文件", "提醒_证书文件");
    auto* test = new QPushButton(q("测试"));
    test->setObjectName(name("提醒_测试_", ChannelType::Mail));
    connect(test, &QPushButton::clicked, this, [this] { this->test(ChannelType::Mail); });
    r.status = new QLabel;
    r.status->setObjectName(name("提醒_状态_", ChannelType::Mail));
    r.status->setWordWrap(true);
    form->addRow(test, r.status);
    m_rows[ChannelType::Mail] = r;
    return box;
}

QWidget* NotifySettingsPage::buildPolicy() {
    auto* box = new QGroupBox(q("提醒内容与频率"));
    auto* form = new QFormLayout(box);
    auto* kinds = new QGridLayout;
    int i = 0;
    for (const NoticeKindRow& row : kNoticeKinds) {
        auto* check = new QCheckBox(q(row.caption));
        check->setObjectName(q("提醒_事件_") + q(row.key));
        kinds->addWidget(check, i / 3, i % 3);
        m_kinds[row.kind] = check;
        ++i;
    }
    form->addRow(q("提醒的事件"), kinds);
    m_reminder = new QSpinBox;
    m_reminder->setObjectName(QStringLiteral("提醒_间隔"));
    m_reminder->setRange(0, 10080);
    m_reminder->setSuffix(q(" 分钟（0 = 不重复提醒）"));
    form->addRow(q("问题持续时重复提醒"), m_reminder);
    m_cap = new QSpinBox;
    m_cap->setObjectName(QStringLiteral("提醒_上限"));
    m_cap->setRange(1, 1000);
    form->addRow(q("每小时最多消息"), m_cap);
    auto* quiet = new QHBoxLayout;
    m_quietFrom = new QLineEdit;
    m_quietFrom->setObjectName(QStringLiteral("提醒_免打扰开始"));
    m_quietUntil = new QLineEdit;
    m_quietUntil->setObjectName(QStringLiteral("提醒_免打扰结束"));
    m_quietFrom->setPlaceholderText(QStringLiteral("22:00"));
    m_quietUntil->setPlaceholderText(QStringLiteral("07:00"));
    quiet->addWidget(m_quietFrom);
    quiet->addWidget(new QLabel(q("至")));
    quiet->addWidget(m_quietUntil);
    form->addRow(q("免打扰时段"), quiet);
    m_summaryAt = new QLineEdit;
    m_summaryAt->setObjectName(QStringLiteral("提醒_汇总时间"));
    m_summaryAt->setPlaceholderText(q("21:00（空 = 不发送）"));
    form->addRow(q("每日汇总时间"), m_summaryAt);
    return box;
}

void NotifySettingsPage::addSection(QWidget* section) {
    // Above the stretch that keeps the page's groups at the top.
    m_column->insertWidget(m_column->count() - 1, section);
}

void NotifySettingsPage::load() {
    const NotifySettings& s = m_service.settings();
    for (auto& [type, row] : m_rows) {
        auto it = s.enabled.find(type);
        row.enabled->setChecked(it != s.enabled.end() && it->second);
    }
    // Stored secrets stay in the store: a field only says one is there.
    auto mark = [this](QLineEdit* edit, const std::string& secretName) {
        edit->clear();
        const SecretAnswer stored = m_service.secrets().read(secretName);
        if (!stored)
            edit->setPlaceholderText(q("无法读取系统凭据存储（" + stored.error + "）"));
        else if (!stored.value.empty())
            edit->setPlaceholderText(q("●●●●●●（已保存，留空则不变）"));
    };
    // Only a channel in use can have a secret worth asking the store for; the
    // store may be slow to answer at start-up.
    for (auto& [type, row] : m_rows) {
        if (!row.enabled->isChecked()) continue;
        if (row.webhook) mark(row.webhook, webhookSecretName(type));
        if (row.secret) mark(row.secret, signingSecretName(type));
        if (type == ChannelType::Mail) mark(m_mailPassword, mailPasswordName());
    }
    m_mailServer->setText(q(s.smtp.server));
    m_mailPort->setValue(s.smtp.port);
    m_mailSecurity->setCurrentIndex(s.smtp.security == MailSecurity::ImplicitTls ? 1 : 0);
    m_mailAccount->setText(q(s.smtp.account));
    m_mailFrom->setText(q(s.smtp.from));
    m_mailTo->setText(q(s.smtp.to));
    m_caFile->setText(q(s.caFile));
    for (auto& [kind, check] : m_kinds) check->setChecked(!s.policy.disabled.count(kind));
    m_reminder->setValue(s.policy.reminderMinutes);
    m_cap->setValue(s.policy.capPerHour);
    m_quietFrom->setText(q(textOfMinutes(s.policy.quietFrom)));
    m_quietUntil->setText(q(textOfMinutes(s.policy.quietUntil)));
    m_summaryAt->setText(q(textOfMinutes(s.policy.summaryAt)));
    showFailures();
}

bool NotifySettingsPage::save() {
    NotifySettings s = m_service.settings();
    for (auto& [type, row] : m_rows) s.enabled[type] = row.enabled->isChecked();
    s.smtp.server = text(m_mailServer);
    s.smtp.port = m_mailPort->value();
    s.smtp.security = m_mailSecurity->currentIndex() == 1 ? MailSecurity::ImplicitTls : MailSecurity::StartTls;
    s.smtp.account = text(m_mailAccount);
    s.smtp.from = text(m_mailFrom);
    s.smtp.to = text(m_mailTo);
    s.caFile = text(m_caFile);
    s.policy.disabled.clear();
    for (auto& [kind, check] : m_kinds) {
        if (!check->isChecked()) s.policy.disabled.insert(kind);
    }
    s.policy.reminderMinutes = m_reminder->value();
    s.policy.capPerHour = m_cap->value();
    s.policy.quietFrom = minutesOfText(text(m_quietFrom));
    s.policy.quietUntil = minutesOfText(text(m_quietUntil));
    s.policy.summaryAt = minutesOfText(text(m_summaryAt));

    bool ok = true;
    auto keep = [&](QLineEdit* edit, const std::string& secretName) {
        std::string typed = text(edit);
        if (typed.empty()) return;
        ok = m_service.secrets().write(secretName, typed) && ok;
    };
    for (auto& [type, row] : m_rows) {
        if (row.webhook) keep(row.webhook, webhookSecretName(type));
        if (row.secret) keep(row.secret, signingSecretName(type));
    }
    keep(m_mailPassword, mailPasswordName());
    ok = saveNotifySettings(m_service.settingsFile(), s) && ok;
    m_service.reload();
    m_saved->setText(ok ? q("已保存") : q("保存失败：密钥无法存入系统凭据库或设置文件无法写入"));
    if (ok) load();
    return ok;
}

ChannelConfig NotifySettingsPage::typedConfig(ChannelType type) {
    ChannelConfig c = channelConfig(type, m_service.settings(), m_service.secrets());
    const ChannelRow& row = m_rows[type];
    if (row.webhook && !text(row.webhook).empty()) c.webhook = text(row.webhook);
    if (row.secret && !text(row.secret).empty()) c.secret = text(row.secret);
    if (type == ChannelType::Mail) {
        std::string password = c.smtp.password;
        c.smtp = {text(m_mailServer),
                  m_mailPort->value(),
                  m_mailSecurity->currentIndex() == 1 ? MailSecurity::ImplicitTls : MailSecurity::StartTls,
                  text(m_mailAccount),
                  text(m_mailPassword).empty() ? password : text(m_mailPassword),
                  text(m_mailFrom),
                  text(m_mailTo)};
    }
    return c;
}

void NotifySettingsPage::test(ChannelType type) {
    TransferOptions options;
    options.caFile = text(m_caFile);
    Notice notice;
    notice.phase = NoticePhase::Test;
    notice.at = m_service.clock().now();
    notice.text = "测试消息：提醒设置正常";
    // Off the user-interface thread: a hanging robot must not freeze the window.
    if (m_tester->start(typedConfig(type), notice, options)) m_rows[type].status->setText(q("正在发送测试消息…"));
}

void NotifySettingsPage::testFinished(ChannelType type, const QString& answer) {
    m_rows[type].status->setText(answer);
    if (m_service.log()) {
        m_service.log()->write(EventKind::Program,
                               std::string("提醒测试（") + channelCaption(type) + "）：" + answer.toStdString());
    }
}

void NotifySettingsPage::showFailures() {
    auto failures = m_service.queue().failures();
    for (auto& [type, row] : m_rows) {
        auto it = failures.find(type);
        if (it != failures.end()) {
            row.status->setText(failureText(it->second.reason, it->second.at));
        } else if (row.status->text().startsWith(q("最近一次发送失败"))) {
            row.status->clear();
        }
    }
}

}  // namespace vartelo::notify
