#include "catalogue/gui/catalogue_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeView>
#include <QTreeWidget>

#include "catalogue/gui/stock_list_model.h"
#include "catalogue/gui/table_watch.h"
#include "store/record_table_store.h"
#include "ui/app_context.h"

namespace vartelo {

namespace {

const QColor kTypedText(0, 0, 0);
const QColor kHintText(192, 192, 192);

template <typename W, typename... Args>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height, Args&&... args) {
    auto* widget = new W(std::forward<Args>(args)..., parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top, int width, int height) {
    return place<QLabel>(parent, name, left, top, width, height, QString::fromUtf8(text));
}

QPushButton* button(QWidget* parent, const char* name, const char* text, int left, int top, int width, int height) {
    return place<QPushButton>(parent, name, left, top, width, height, QString::fromUtf8(text));
}

QFrame* box(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* frame = place<QFrame>(parent, name, left, top, width, height);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// The title strip along the top of a box.
QFrame* headerStrip(QWidget* parent, const char* name, int width) {
    auto* strip = place<QFrame>(parent, name, 0, 0, width, 22);
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, QColor(222, 231, 243));
    strip->setPalette(palette);
    return strip;
}

QTreeWidget* reportList(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QStringList& columns, const QList<int>& widths) {
    auto* list = place<QTreeWidget>(parent, name, left, top, width, height);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    for (int c = 0; c < widths.size(); ++c) list->setColumnWidth(c, widths[c]);
    return list;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Half-width and full-width spaces only; a line break is content.
bool onlySpaces(const QString& text) {
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QChar(0x3000)) return false;
    }
    return true;
}

}  // namespace

QString itemNamePlaceholder() {
    return QString::fromUtf8(" → 在此处输入需要添加监视的商品名称");
}

QString stockPlaceholder() {
    return QString::fromUtf8(
        " → 在此处输入需要添加入库的卡密以及卡号\r\n"
        "格式：\r\n"
        "卡密 卡号\r\n"
        "卡密1 卡号1\r\n"
        "卡密2 卡密2\r\n"
        "注：就算没有卡密，也要填0");
}

CataloguePage::CataloguePage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    buildItemsHalf();
    buildStockHalf();
    if (m_context.store) {
        // vartelo-cli, a delivery pass or another tool may change the tables
        // while the page shows them: the lists follow the files.
        m_tableWatch = new TableWatch(
            {m_context.store->pathOf(tables::monitoredItems()), m_context.store->pathOf(tables::stockCards())}, this);
        connect(m_tableWatch, &TableWatch::changed, this, [this](int index) {
            if (isImporting()) return;  // the import's end reloads the list
            if (index == 0) {
                Q_EMIT refreshListsRequested();
            } else {
                reloadChosenStock();
            }
        });
    }
}

CataloguePage::~CataloguePage() {
    // The import holds the store's lock and writes one transaction; let it end
    // rather than abandon a thread that outlives the page.
    m_import.wait();
}

// Inside 高级选择夹1 the page shows 790 × 474 pixels at the CJK UI font, less
// than the 794 × 504 the tab control measures: every control sits 24 pixels
// higher than the page's empty top strip would put it and the two right-hand
// boxes 2 pixels further left, so that the stock half's buttons are whole.
// Captions are as wide as their texts; the boxes beside them give way.
void CataloguePage::buildItemsHalf() {
    label(this, "标签2", "★注意：添加的商品名称必须与您店铺中的商品名称完全一致，后面不能有空格", 0, 0, 438, 24);
    label(this, "标签3", "商品名称：", 0, 32, 60, 24);
    m_itemNameBox = place<QLineEdit>(this, "编辑框1", 60, 32, 372, 24);
    // At start-up the hint shows in the colour of typed text; only a hint put
    // back on leaving the box is grey.
    m_itemNameBox->setText(itemNamePlaceholder());
    setTextColour(m_itemNameBox, kTypedText);
    m_itemNameBox->installEventFilter(this);

    auto* add = button(this, "超级按钮1", "添加到列表", 344, 56, 80, 32);
    auto* rename = button(this, "超级按钮2", "更改名称", 56, 64, 64, 16);
    auto* remove = button(this, "超级按钮3", "删除商品", 168, 64, 64, 16);
    connect(add, &QPushButton::clicked, this, &CataloguePage::addMonitoredItem);
    connect(rename, &QPushButton::clicked, this, &CataloguePage::renameTickedItems);
    connect(remove, &QPushButton::clicked, this, &CataloguePage::deleteTickedItems);
    auto* options = button(this, "规格与模板", "规格与模板", 248, 64, 80, 16);
    connect(options, &QPushButton::clicked, this, &CataloguePage::openItemOptions);

    m_itemList =
        reportList(this, "超级列表框1", 8, 88, 424, 136,
                   {QString::fromUtf8("自动发货商品名称(勾选后将自动发货)"), QString::fromUtf8("监视状态")}, {350, 90});
    m_itemList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_itemList->viewport()->installEventFilter(this);

    QFrame* attributes = box(this, "外形框3", 438, 8, 352, 88);
    label(attributes, "标签6", " 宝贝属性设置", 8, 8, 336, 16);
    // Qt breaks label lines at LF alone; the two captions sit one blank line
    // apart, beside their boxes and not under them.
    label(attributes, "标签5", "宝贝备注：\n\n限拍数量：", 8, 30, 64, 52);
    m_noteBox = place<QLineEdit>(attributes, "宝贝备注", 72, 24, 272, 24);
    m_limitBox = place<QLineEdit>(attributes, "限拍数量", 72, 56, 48, 24);
    label(attributes, "标签1", "需要卡密：", 152, 48, 64, 32);
    m_cardFlagBox = place<QCheckBox>(attributes, "选择框1", 216, 56, 16, 24);
    label(attributes, "标签预警", "库存预警：", 236, 48, 60, 32);
    m_stockAlertBox = place<QLineEdit>(attributes, "库存预警", 296, 56, 48, 24);
    m_stockAlertBox->setToolTip(QString::fromUtf8("库存剩余不超过此数量时提醒"));
    m_noteBox->installEventFilter(this);
    m_limitBox->installEventFilter(this);
    m_stockAlertBox->installEventFilter(this);
    connect(m_cardFlagBox, &QCheckBox::clicked, this, &CataloguePage::saveCardFlag);
}

void CataloguePage::buildStockHalf() {
    label(this, "标签9", "发货宝贝：", 5, 227, 60, 24);
    m_itemChoice = place<QComboBox>(this, "组合框1", 65, 230, 369, 20);
    // Only the user's pick reloads the stock list; refilling the entries does not.
    connect(m_itemChoice, &QComboBox::activated, this, &CataloguePage::loadStockList);

    QFrame* importBox = box(this, "外形框17", 5, 256, 429, 216);
    QFrame* importHeader = headerStrip(importBox, "外形框19", 429);
    label(importHeader, "标签11", " 卡密入库设置", 1, 1, 426, 20);
    m_stockBox = place<QPlainTextEdit>(importBox, "编辑框3", 1, 29, 426, 147);
    m_stockBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_stockBox->installEventFilter(this);
    m_importButton = button(importBox, "按钮6", "增加入库", 339, 176, 80, 32);
    connect(m_importButton, &QPushButton::clicked, this, &CataloguePage::importStockCards);

    QFrame* stockBox = box(this, "外形框13", 437, 98, 353, 374);
    QFrame* stockHeader = headerStrip(stockBox, "外形框20", 353);
    label(stockHeader, "标签10", " 库存卡密管理", 1, 1, 351, 20);
    // A year of cards of one item: the list shows them through a model, rows of
    // one height, so that only the rows in view are ever turned into text.
    m_stockModel = new StockListModel(m_context, this);
    m_stockList = place<QTreeView>(stockBox, "超级列表框2", 1, 22, 351, 312);
    m_stockList->setRootIsDecorated(false);
    m_stockList->setItemsExpandable(false);
    m_stockList->setUniformRowHeights(true);
    m_stockList->setModel(m_stockModel);
    m_stockList->header()->setStretchLastSection(false);
    m_stockList->header()->setSectionsMovable(false);
    const int stockWidths[] = {200, 120, 0};
    for (int c = 0; c < StockListModel::ColumnCount; ++c) m_stockList->setColumnWidth(c, stockWidths[c]);
    m_stockList->setColumnHidden(StockListModel::SqlidColumn, true);
    m_stockList->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* deleteFrame = place<QFrame>(stockBox, "外形框18", 52, 346, 82, 22);
    auto* deleteStock = button(deleteFrame, "超级按钮9", "删除库存", 2, 1, 79, 20);
    connect(deleteStock, &QPushButton::clicked, this, &CataloguePage::deleteSelectedStock);
    // Editing single cards was never offered: these two buttons stay inert.
    auto* numberFrame = place<QFrame>(stockBox, "外形框15", 141, 347, 82, 22);
    button(numberFrame, "超级按钮6", "修改卡号", 2, 1, 79, 20);
    auto* secretFrame = place<QFrame>(stockBox, "外形框16", 230, 347, 82, 22);
    button(secretFrame, "超级按钮7", "修改卡密", 2, 1, 79, 20);

    // Left of the page's visible width, out of the user's reach.
    auto* takeOut = button(this, "按钮1", "取出卡密", 920, 0, 75, 25);
    connect(takeOut, &QPushButton::clicked, this, &CataloguePage::takeOutStockCard);
}

bool CataloguePage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn) {
        if (watched == m_itemNameBox)
            itemNameBoxFocusIn();
        else if (watched == m_stockBox)
            stockBoxFocusIn();
    } else if (type == QEvent::FocusOut) {
        if (watched == m_itemNameBox)
            itemNameBoxFocusOut();
        else if (watched == m_stockBox)
            stockBoxFocusOut();
        else if (watched == m_noteBox)
            saveNote();
        else if (watched == m_limitBox)
            saveLimit();
        else if (watched == m_stockAlertBox)
            saveStockAlert();
    } else if (type == QEvent::MouseButtonRelease && watched == m_itemList->viewport()) {
        showSelectedAttributes();
    }
    return QWidget::eventFilter(watched, event);
}

void CataloguePage::itemNameBoxFocusIn() {
    if (m_itemNameBox->text() != itemNamePlaceholder()) return;
    m_itemNameBox->clear();
    setTextColour(m_itemNameBox, kTypedText);
}

void CataloguePage::itemNameBoxFocusOut() {
    const QString text = m_itemNameBox->text();
    if (text == itemNamePlaceholder() || !onlySpaces(text)) return;
    setTextColour(m_itemNameBox, kHintText);
    m_itemNameBox->setText(itemNamePlaceholder());
}

QString CataloguePage::stockBoxText() const {
    // Every line the box shows is one line of the import, as if typed into a
    // box whose lines end with CR LF.
    QString text = m_stockBox->document()->toRawText();
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    text.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
    return text;
}

void CataloguePage::putStockPlaceholder() {
    setTextColour(m_stockBox, kHintText);
    m_stockBox->setPlainText(stockPlaceholder());
}

void CataloguePage::stockBoxFocusIn() {
    if (stockBoxText() != stockPlaceholder()) return;
    m_stockBox->clear();
    setTextColour(m_stockBox, kTypedText);
}

void CataloguePage::stockBoxFocusOut() {
    const QString text = stockBoxText();
    if (text == stockPlaceholder() || !onlySpaces(text)) return;
    putStockPlaceholder();
}

}  // namespace vartelo
