#pragma once
// Page 2 "卡密管理": monitored items (超级列表框1 and the attribute box) and the
// card stock (组合框1, 编辑框3, 超级列表框2).

#include <QWidget>

namespace vartelo {

struct AppContext;

class CataloguePage : public QWidget {
    Q_OBJECT
public:
    CataloguePage(AppContext& context, QWidget* parent = nullptr);

    void loadMonitoredItemList();
    void loadStockItemChoices();
    // Creation step 8: the entry hint of 编辑框3.
    void putStockPlaceholder();

Q_SIGNALS:
    // The page changed 监控宝贝.edb: the main window runs refreshLists.
    void refreshListsRequested();

private:
    AppContext& m_context;
};

}  // namespace vartelo
