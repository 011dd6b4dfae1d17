// The page 订单待处理: one click from the main window, after the program's
// own pages; it needs the store and the prompts alone.

#include <QTabWidget>

#include "app/main_window.h"
#include "held/gui/held_page.h"
#include "store/clock.h"
#include "ui/app_context.h"
#include "ui/prompts.h"
#include "ui/wheel_guard.h"

namespace vartelo {

void MainWindow::buildHeldPage() {
    if (!m_context.store || !m_context.prompts) return;
    m_heldPage = new HeldPage(*m_context.store, *m_context.prompts, [] { return SystemClock().localNow(); }, m_tabs);
    m_tabs->addTab(m_heldPage, QStringLiteral("订单待处理"));
    leaveWheelToPageUnlessFocused(m_heldPage);
}

}  // namespace vartelo
