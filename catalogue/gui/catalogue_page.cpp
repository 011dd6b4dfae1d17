#include "catalogue/gui/catalogue_page.h"

namespace vartelo {

CataloguePage::CataloguePage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {}

void CataloguePage::loadMonitoredItemList() {}
void CataloguePage::loadStockItemChoices() {}
void CataloguePage::putStockPlaceholder() {}

}  // namespace vartelo
