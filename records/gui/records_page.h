#pragma once
// Page 1 "已发卡密": the records grid 高级表格1 with its popup menu 菜单列表,
// the box "系统信息" and the box "快捷功能" (自定义发货, 空发货, 帮助教程, 查单).

#include <QWidget>

class QTableWidget;

namespace vartelo {

struct AppContext;

class RecordsPage : public QWidget {
    Q_OBJECT
public:
    RecordsPage(AppContext& context, QWidget* parent = nullptr);

    // Title row and column widths (creation step 9).
    void setUpGrid();
    // Rows 1..N mirror 已发卡密.edb; a table that cannot be opened leaves the grid.
    void loadDeliveryRecords();
    QTableWidget* grid() const;

Q_SIGNALS:
    void pageRequested(int index);  // 补货卡密 asks for page 2

private:
    AppContext& m_context;
    QTableWidget* m_grid = nullptr;
};

}  // namespace vartelo
