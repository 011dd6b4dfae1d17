#include "messenger/gui/custom_send_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "messenger/gui/manual_send.h"
#include "store/settings_file.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

template <typename Widget>
Widget* place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

}  // namespace

CustomSendWindow::CustomSendWindow(AppContext& context, QWidget* parent) : QDialog(parent), m_context(context) {
    setWindowTitle(QStringLiteral("自定义发货"));
    setFixedSize(405, 300);
    m_buyerLabel = place(new QLabel(QStringLiteral("买家旺旺："), this), "标签1", 56, 40, 72, 64);
    m_buyer = place(new QLineEdit(this), "编辑框1", 128, 56, 128, 32);
    m_textLabel = place(new QLabel(QStringLiteral("发送内容："), this), "标签2", 56, 112, 72, 64);
    m_text = place(new QPlainTextEdit(this), "编辑框2", 128, 120, 224, 88);
    m_send = place(new QPushButton(QStringLiteral("发送"), this), "按钮1", 128, 224, 104, 40);
    // Enter in the nick box must not press 发送 as the dialog's default button.
    m_send->setAutoDefault(false);
    connect(m_send, &QPushButton::clicked, this, &CustomSendWindow::send);
}

void CustomSendWindow::send() {
    // Both texts exactly as typed: a nick may carry spaces at either end.
    const QString buyer = m_buyer->text();
    // The send keeps the event loop running; the window may be gone when it returns.
    const QPointer<CustomSendWindow> self(this);
    const bool sent = sendByHand(m_context, QStringLiteral("自定义发货"), buyer.toStdString(),
                                 m_text->toPlainText().toStdString(), m_report);
    if (sent || self.isNull() || m_context.prompts == nullptr) return;
    // Nothing reached the buyer; a silent window would read as sent.
    m_context.prompts->message(
        this, QStringLiteral("发送失败"),
        QStringLiteral("消息没有发给买家“%1”：阿里旺旺没有显示与该买家的聊天窗口，或另一条消息正在发送。"
                       "请确认阿里旺旺已登录后再发送。")
            .arg(buyer),
        PromptIcon::Error);
}

void confirmSenderAccount(AppContext& context, QWidget* window, const QLineEdit* box) {
    context.senderAccount = box->text();
    const bool stored = context.settings != nullptr &&
                        writeSetting(*context.settings, keys::senderAccount, context.senderAccount.toStdString());
    if (context.prompts == nullptr) return;
    if (!stored) {
        // The account holds for this run, but the next start would not know it:
        // the seller must hear that instead of a success.
        context.prompts->message(window, QStringLiteral("错误"),
                                 QStringLiteral("指定旺旺已生效，但无法保存到设置文件，下次启动需要重新指定"),
                                 PromptIcon::Error);
        return;
    }
    context.prompts->message(window, QStringLiteral("恭喜您！"), QStringLiteral("指定旺旺成功"),
                             PromptIcon::Exclamation);
}

}  // namespace vartelo
