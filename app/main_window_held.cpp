// The page 订单待处理: one click from the main window, among the program's
// own pages; it needs the store and the prompts alone.

#include <QTabWidget>

#include "app/main_window.h"
#include "held/gui/held_page.h"
#include "stats/gui/sales_page.h"
#include "ui/app_context.h"
#include "ui/prompts.h"
#include "ui/wheel_guard.h"

namespace vartelo {

void MainWindow::buildHeldPage() {
    if (!m_context.store || !m_context.prompts) return;
    m_heldPage = new HeldPage(*m_context.store, *m_context.prompts, *m_context.clock, m_tabs);
    m_heldPage->setObjectName(QStringLiteral("订单待处理"));
    // Before 销售统计, which stays the last page.
    const int at = m_salesPage ? m_tabs->indexOf(m_salesPage) : -1;
    m_tabs->insertTab(at, m_heldPage, QStringLiteral("订单待处理"));
    leaveWheelToPageUnlessFocused(m_heldPage);
}

}  // namespace vartelo
