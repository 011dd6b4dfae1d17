#pragma once
// "自定义发货": send any text to any buyer through the messenger bridge.

#include <QDialog>

#include "messenger/gui/manual_send.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vartelo {

struct AppContext;

class CustomSendWindow : public QDialog {
    Q_OBJECT
public:
    CustomSendWindow(AppContext& context, QWidget* parent = nullptr);

    QLineEdit* buyerBox() const { return m_buyer; }     // 编辑框1
    QPlainTextEdit* textBox() const { return m_text; }  // 编辑框2
    QPushButton* sendButton() const { return m_send; }  // 按钮1
    // Where 发送's answer goes (the main window's pane 3).
    void setOperationReport(OperationReport report) { m_report = std::move(report); }

private:
    void send();

    AppContext& m_context;
    QLabel* m_buyerLabel = nullptr;
    QLineEdit* m_buyer = nullptr;
    QLabel* m_textLabel = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_send = nullptr;
    OperationReport m_report;
};

// 确定旺旺: takes the sender account from the box, stores it, confirms.
void confirmSenderAccount(AppContext& context, QWidget* window, const QLineEdit* box);

}  // namespace vartelo
