#pragma once
// Page 1 "已发卡密": the records grid 高级表格1 with its popup menu 菜单列表,
// the search box 记录搜索框 above it, the box "系统信息" and the box "快捷功能"
// (自定义发货, 空发货, 帮助教程, 查单, 导出记录).

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "records/gui/records_columns.h"

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace vartelo {

struct AppContext;
class RecordsExporter;
class RecordsModel;

// The grid's columns are RecordsColumns' (RecordsPage::OrderNumberColumn ...).
class RecordsPage : public QWidget, public RecordsColumns {
    Q_OBJECT
public:
    RecordsPage(AppContext& context, QWidget* parent = nullptr);
    ~RecordsPage() override;

    // Title row and column widths (creation step 9); widths the seller set by
    // hand come back from the settings file.
    void setUpGrid();
    // Rows 1..N mirror 已发卡密.edb; a table that cannot be opened leaves the grid.
    // Only records added since the last load are read and added, unless records
    // went away; the rows of unfinished orders are marked anew each time.
    void loadDeliveryRecords();
    // The view 高级表格1. Its model's row 0 holds the titles (shown as the
    // view's header, the row itself hidden), row i record i.
    QTableView* grid() const;
    // Every record read as rows, whatever a search shows: the row count (title
    // row included) and a cell's text.
    int gridRowCount() const;
    QString gridText(int row, int column) const;
    // What the shown row's order still lacks: "未发送", "未确认发货", or empty.
    QString progressText(int row) const;

    // The popup menu 菜单列表 (entries named by their captions).
    QMenu* popupMenu() const { return m_menu; }
    // The data row under the grid's cursor cell, or -1 when the cursor is on
    // the title row or nowhere.
    int currentDataRow() const;
    // The menu's first line (disabled): the order number and buyer of the row
    // its entries act on.
    QString menuTargetText() const;

    // The buttons of the box "快捷功能", for the tasks that give them behaviour.
    QPushButton* customSendButton() const { return m_customSend; }
    QPushButton* emptySendButton() const { return m_emptySend; }
    QPushButton* helpButton() const { return m_help; }
    QPushButton* lookUpOrderButton() const { return m_lookUpOrder; }
    QPushButton* exportButton() const { return m_export; }
    RecordsExporter* exporter() const { return m_exporter; }

    // 记录搜索框: rows whose order number, buyer nick, card number or item name
    // hold its text; empty (or Esc) shows every row again.
    QLineEdit* searchBox() const { return m_searchBox; }
    // Runs the search for the box's text now.
    void search();

Q_SIGNALS:
    void pageRequested(int index);  // 补货卡密 asks for page 2
    // What a send by hand (旺旺重发, 联系买家, 自定义发货) answers, for pane 3.
    void operationReported(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void nameMenuTarget();
    void copyColumn(int column);
    void contactBuyer();
    void resendCards();
    // False when nothing reached the buyer; the seller has been told.
    bool sendToRowBuyer(const QString& action, const std::string& text, const QString& failureText);
    QString cellText(int row, int column) const;
    void openCustomSend();
    void loadProgress();
    // Seqs of the records matching text after afterSeq, up to the last record
    // loaded; nullopt when the table cannot be read.
    std::optional<std::vector<long long>> matchesAfter(const QString& text, long long afterSeq) const;
    void applyColumnWidths(const std::vector<int>& widths);
    int orderNumberColumnWidth() const;
    void saveColumnWidths();
    void hideTitleRow();

    AppContext& m_context;
    QTableView* m_grid = nullptr;
    RecordsModel* m_model = nullptr;
    QTimer* m_widthsSaver = nullptr;
    bool m_settingWidths = false;
    QMenu* m_menu = nullptr;
    QAction* m_menuTarget = nullptr;
    QPushButton* m_customSend = nullptr;
    QPushButton* m_emptySend = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_lookUpOrder = nullptr;
    QPushButton* m_export = nullptr;
    RecordsExporter* m_exporter = nullptr;
    QLineEdit* m_searchBox = nullptr;
    QTimer* m_searchTimer = nullptr;
    QString m_searchText;  // the search the rows show; empty: every row
};

}  // namespace vartelo
