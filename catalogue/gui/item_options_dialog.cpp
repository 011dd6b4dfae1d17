/*
 * A dialog that edits one monitored item's option and its delivery template, and shows a preview
 * of the buyer text built from sample values. showItem loads the record at a position, checks that
 * it still carries the expected name, and fills both boxes; after that, every edit to either box
 * renders the preview again. save checks the template, changes the option in the store, then
 * writes the template under the new option and emits saved. The values that showItem records
 * (position, name, note, needsCards) are what updatePreview and save work from, so save does
 * nothing until showItem has succeeded.
 */
#include "catalogue/gui/item_options_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "options/buyer_text.h"
#include "store/item_options.h"
#include "store/item_settings.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

// UTF-8 bytes, the form in which the store and the buyer-text code take text.
std::string stored(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

ItemOptionsDialog::ItemOptionsDialog(AppContext& context, QWidget* parent) : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("规格与发货模板"));
    setWindowTitle(QString::fromUtf8("规格与发货模板"));
    auto* form = new QFormLayout;
    m_optionBox = new QLineEdit(this);
    m_optionBox->setObjectName(QStringLiteral("规格"));
    m_optionBox->setToolTip(
        QString::fromUtf8("订单中显示的规格，须完全一致（如“月卡”）；留空则接收该宝贝其余规格的订单"));
    form->addRow(QString::fromUtf8("规格："), m_optionBox);
    m_templateBox = new QPlainTextEdit(this);
    m_templateBox->setObjectName(QStringLiteral("发货模板"));
    m_templateBox->setPlaceholderText(
        QString::fromUtf8("留空则发送默认文字。可用：{宝贝名称} {规格} {订单编号} "
                          "{买家旺旺} {购买数量} {卡密} {宝贝备注}"));
    form->addRow(QString::fromUtf8("发货模板："), m_templateBox);
    m_previewBox = new QPlainTextEdit(this);
    m_previewBox->setObjectName(QStringLiteral("发货模板预览"));
    m_previewBox->setReadOnly(true);
    form->addRow(QString::fromUtf8("预览："), m_previewBox);
    auto* saveButton = new QPushButton(QString::fromUtf8("保存"), this);
    saveButton->setObjectName(QStringLiteral("保存模板"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(520, 420);
    // The option box also drives the preview, because the template's {规格} placeholder shows
    // whatever is typed there.
    connect(saveButton, &QPushButton::clicked, this, &ItemOptionsDialog::save);
    connect(m_templateBox, &QPlainTextEdit::textChanged, this, &ItemOptionsDialog::updatePreview);
    connect(m_optionBox, &QLineEdit::textChanged, this, &ItemOptionsDialog::updatePreview);
}

bool ItemOptionsDialog::showItem(long long position, const std::string& name) {
    const auto item = readMonitoredItem(*m_context.store, position);
    const auto option = monitoredItemOption(*m_context.store, position, name);
    // The record, its name and its option must all be readable and must agree, since the list may
    // have changed since it was drawn; on false the dialog keeps whatever it showed before,
    // m_position included.
    if (!item || item->name != name || !option) return false;
    m_position = position;
    m_name = name;
    m_note = item->note;
    m_needsCards = item->needsCards;
    m_optionBox->setText(QString::fromStdString(*option));
    std::string text;
    // Settings are keyed by name and stored option; missing settings or a missing key leave the
    // box empty, which means the default text.
    if (const auto settings = readItemSettings(*m_context.store, name, *option)) {
        const auto it = settings->find(itemkeys::deliveryTemplate);
        if (it != settings->end()) text = it->second;
    }
    m_templateBox->setPlainText(QString::fromStdString(text));
    // Renders the preview for the values just loaded, including the note and needsCards, which no
    // box signal covers.
    updatePreview();
    return true;
}

void ItemOptionsDialog::updatePreview() {
    BuyerTextContext c;
    c.itemName = m_name;
    c.option = stored(m_optionBox->text());
    // Fixed sample values for the placeholders; the quantity of 2 matches the two sample cards
    // below.
    c.orderNumber = "2026121300001";
    c.buyerNick = stored(QString::fromUtf8("买家昵称"));
    c.quantity = 2;
    c.itemNote = m_note;
    c.needsCards = m_needsCards;
    c.deliveryTemplate = stored(m_templateBox->toPlainText());
    // An empty template is not checked because it means the default text; a problem in a non-empty
    // one is shown in place of the preview.
    if (const auto problem = templateProblem(c.deliveryTemplate); problem && !c.deliveryTemplate.empty()) {
        m_previewBox->setPlainText(QString::fromStdString(*problem));
        return;
    }
    const std::vector<StockCard> samples{{m_name, "SAMPLE-N001", "SAMPLE-S001"},
                                         {m_name, "SAMPLE-N002", "SAMPLE-S002"}};
    QString text = QString::fromStdString(composeBuyerText(c, samples).whole());
    // CR LF pairs become single LF for display in the plain-text box.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_previewBox->setPlainText(text);
}

void ItemOptionsDialog::save() {
    // 0 means showItem has not succeeded yet, so there is no record to save to.
    if (m_position == 0) return;
    const std::string templateText = stored(m_templateBox->toPlainText());
    if (!templateText.empty()) {
        if (const auto problem = templateProblem(templateText)) {
            m_context.prompts->message(this, QString::fromUtf8("失败"), QString::fromStdString(*problem),
                                       PromptIcon::Exclamation);
            return;
        }
    }
    const std::string option = stored(m_optionBox->text());
    // An option with a line break is dropped without a message, and nothing is written.
    if (option.find_first_of("\r\n") != std::string::npos) return;
    // The option is changed first, so the template write below is keyed by the new option; if the
    // option change fails, the template is not written.
    switch (changeItemOption(*m_context.store, m_position, m_name, option)) {
        case OptionChange::Done:
            break;
        case OptionChange::Taken:
            m_context.prompts->message(this, QString::fromUtf8("失败"), QString::fromUtf8("该宝贝已有此规格！"),
                                       PromptIcon::Exclamation);
            return;
        case OptionChange::Gone:
        case OptionChange::TableError:
            m_context.prompts->message(this, QString::fromUtf8("失败"), QString::fromUtf8("保存失败，请刷新列表后重试"),
                                       PromptIcon::Error);
            return;
    }
    // A failure here leaves the option already changed in the store.
    if (!writeItemSetting(*m_context.store, m_name, option, itemkeys::deliveryTemplate, templateText)) {
        m_context.prompts->message(this, QString::fromUtf8("失败"), QString::fromUtf8("保存失败，请刷新列表后重试"),
                                   PromptIcon::Error);
        return;
    }
    // Emitted only when both the option change and the template write succeeded.
    Q_EMIT saved();
}

}  // namespace vartelo
