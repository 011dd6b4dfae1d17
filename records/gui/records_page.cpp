#include "records/gui/records_page.h"

#include <QTableWidget>

namespace vartelo {

RecordsPage::RecordsPage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("高级表格1"));
}

void RecordsPage::setUpGrid() {}
void RecordsPage::loadDeliveryRecords() {}
QTableWidget* RecordsPage::grid() const { return m_grid; }

}  // namespace vartelo
