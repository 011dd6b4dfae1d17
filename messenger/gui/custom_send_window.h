#pragma once
// "自定义发货": send any text to any buyer through the messenger bridge.

#include <QDialog>

class QLineEdit;

namespace vartelo {

struct AppContext;

class CustomSendWindow : public QDialog {
    Q_OBJECT
public:
    CustomSendWindow(AppContext& context, QWidget* parent = nullptr);

private:
    AppContext& m_context;
};

// 确定旺旺: takes the sender account from the box, stores it, confirms.
void confirmSenderAccount(AppContext& context, QWidget* window, const QLineEdit* box);

}  // namespace vartelo
