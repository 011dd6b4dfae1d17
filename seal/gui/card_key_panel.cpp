#include "seal/gui/card_key_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "seal/gui/card_key_service.h"
#include "seal/gui/recovery_key_window.h"
#include "ui/prompts.h"

namespace vartelo {

CardKeyPanel::CardKeyPanel(CardKeyService& service, Prompts& prompts, QWidget* parent)
    : QGroupBox(QStringLiteral("卡密加密"), parent), m_service(service), m_prompts(prompts) {
    setObjectName(QStringLiteral("卡密加密"));
    auto* column = new QVBoxLayout(this);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("卡密加密_状态"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    auto* exportButton = new QPushButton(QStringLiteral("导出恢复密钥"));
    exportButton->setObjectName(QStringLiteral("卡密加密_导出"));
    auto* importButton = new QPushButton(QStringLiteral("导入恢复密钥"));
    importButton->setObjectName(QStringLiteral("卡密加密_导入"));
    buttons->addWidget(exportButton);
    buttons->addWidget(importButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, &CardKeyPanel::exportKey);
    connect(importButton, &QPushButton::clicked, this, &CardKeyPanel::importKey);
    connect(&m_service, &CardKeyService::changed, this, &CardKeyPanel::refresh);
    refresh();
}

void CardKeyPanel::refresh() {
    m_status->setText(m_service.statusText());
}

void CardKeyPanel::exportKey() {
    const QString title = QStringLiteral("导出恢复密钥");
    if (m_service.recoveryText().isEmpty()) {
        m_prompts.message(this, title, QStringLiteral("本机还没有在用的卡密密钥，没有可导出的恢复密钥。"),
                          PromptIcon::Exclamation);
        return;
    }
    if (!m_prompts.confirm(this, title,
                           QStringLiteral("恢复密钥和数据目录在一起，就能解开全部卡密。"
                                          "确定要显示恢复密钥吗？请确认屏幕旁没有他人。")))
        return;
    auto* shown = new RecoveryKeyWindow(m_service.recoveryText(), false, window());
    shown->show();
}

void CardKeyPanel::importKey() {
    const QString title = QStringLiteral("导入恢复密钥");
    const auto text =
        m_prompts.input(this, title, QStringLiteral("请输入原来那台电脑上导出的恢复密钥（56 个字符，可带短横线）："));
    if (!text || text->trimmed().isEmpty()) return;
    const CardKeyRestore result = m_service.restore(*text, [this, &title](const std::string& question) {
        return m_prompts.confirm(this, title, QString::fromStdString(question));
    });
    m_prompts.message(this, title, QString::fromStdString(result.message),
                      result.ok ? PromptIcon::Information : PromptIcon::Error);
}

}  // namespace vartelo
