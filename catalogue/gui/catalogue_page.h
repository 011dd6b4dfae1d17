#pragma once
// Page 2 "卡密管理": monitored items (超级列表框1 and the attribute box) and the
// card stock (组合框1, 编辑框3, 超级列表框2).

#include <QString>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <vector>

#include "ui/off_thread.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace vartelo {

struct AppContext;
struct StockCard;
class StockListModel;
class TableWatch;
class ItemOptionsDialog;

// The hint 编辑框1 shows while empty.
QString itemNamePlaceholder();
// The hint 编辑框3 shows while empty: six lines joined by CR LF.
QString stockPlaceholder();

class CataloguePage : public QWidget {
    Q_OBJECT
public:
    CataloguePage(AppContext& context, QWidget* parent = nullptr);
    ~CataloguePage() override;

    void loadMonitoredItemList();
    void loadStockItemChoices();
    // Creation step 8: the entry hint of 编辑框3.
    void putStockPlaceholder();

    // Monitored items.
    void addMonitoredItem();        // 超级按钮1 "添加到列表"
    void renameTickedItems();       // 超级按钮2 "更改名称"
    void deleteTickedItems();       // 超级按钮3 "删除商品"
    void showSelectedAttributes();  // a click into 超级列表框1
    void saveNote();                // 宝贝备注 lost the focus
    void saveLimit();               // 限拍数量 lost the focus
    void saveStockAlert();          // 库存预警 lost the focus
    void saveCardFlag();            // 选择框1 clicked
    void openItemOptions();         // 规格与模板: the selected item's option and text to the buyer

    // Card stock. The item chosen in 组合框1 stays chosen across refills while
    // it is still monitored; the list is emptied when it is not.
    void loadStockList();
    // loadStockList while an item is chosen: what a refresh of the lists runs.
    void reloadChosenStock();
    void importStockCards();     // 按钮6 "增加入库"
    void deleteSelectedStock();  // 超级按钮9 "删除库存"
    void markStockCardDeleted(long long recordNumber);
    void purgeStockCards();
    void takeOutStockCard();  // 按钮1 "取出卡密"

    // From this many cards on, an import runs beside the event loop with a
    // progress window; smaller ones finish before the click returns.
    static constexpr std::size_t kBackgroundImportCards = 5000;
    bool isImporting() const { return m_import.busy(); }
    // Looks at the table files now for changes made behind the page's back
    // (done every few seconds by itself).
    void checkTables();

Q_SIGNALS:
    // The page changed 监控宝贝.edb: the main window runs refreshLists.
    void refreshListsRequested();
    // An import has stored its cards (or failed) and the stock list is reloaded.
    void stockImportFinished(bool stored);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildItemsHalf();
    void buildStockHalf();
    QString stockBoxText() const;
    void stockBoxFocusIn();
    void stockBoxFocusOut();
    void itemNameBoxFocusIn();
    void itemNameBoxFocusOut();
    int selectedItemRow() const;
    enum class Attribute { Note, Limit, CardFlag, StockAlert };
    void saveSelectedAttribute(Attribute attribute);
    void startBackgroundImport(std::vector<StockCard> cards, std::vector<std::size_t> lines);
    void importProgressed(std::size_t done, std::size_t total);
    // refusal: why the store refused the cards (duplicates); empty otherwise.
    void finishImport(bool stored, const QString& refusal = {});

    AppContext& m_context;

    QLineEdit* m_itemNameBox = nullptr;    // 编辑框1
    QTreeWidget* m_itemList = nullptr;     // 超级列表框1
    QLineEdit* m_noteBox = nullptr;        // 宝贝备注
    QLineEdit* m_limitBox = nullptr;       // 限拍数量
    QLineEdit* m_stockAlertBox = nullptr;  // 库存预警
    QCheckBox* m_cardFlagBox = nullptr;    // 选择框1

    QComboBox* m_itemChoice = nullptr;      // 组合框1
    QPlainTextEdit* m_stockBox = nullptr;   // 编辑框3
    QPushButton* m_importButton = nullptr;  // 按钮6
    QTreeView* m_stockList = nullptr;       // 超级列表框2
    StockListModel* m_stockModel = nullptr;

    std::atomic<std::size_t> m_importReported{0};
    QProgressDialog* m_importProgress = nullptr;
    TableWatch* m_tableWatch = nullptr;
    ItemOptionsDialog* m_itemOptions = nullptr;
    OffThread m_import{this};  // last: the import under way ends before the rest goes
};

}  // namespace vartelo
