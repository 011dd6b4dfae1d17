#include "messenger/gui/custom_send_window.h"

#include <QLineEdit>

namespace vartelo {

CustomSendWindow::CustomSendWindow(AppContext& context, QWidget* parent) : QDialog(parent), m_context(context) {}

void confirmSenderAccount(AppContext&, QWidget*, const QLineEdit*) {}

}  // namespace vartelo
