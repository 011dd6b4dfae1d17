#include "records/gui/records_page.h"

#include <QClipboard>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/app_context.h"
#include "messenger/gui/custom_send_window.h"
#include "messenger/messenger_bridge.h"
#include "records/gui/screen_capture.h"
#include "records/resend_text.h"
#include "store/tables.h"

namespace vartelo {

namespace {

constexpr int kCataloguePage = 2;

struct ColumnSpec {
    const char* title;
    int width;
};
constexpr ColumnSpec kColumns[RecordsPage::ColumnCount] = {
    {"宝贝名称", 80}, {"订单编号", 80}, {"买家旺旺", 80}, {"购买数量", 60},
    {"已发卡号", 80}, {"已发卡密", 80}, {"已发备注", 60}, {"发货时间", 160},
};

QTableWidgetItem* makeCell(const QString& text, Qt::ItemFlags flags) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(flags);
    return item;
}

}  // namespace

RecordsPage::RecordsPage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("高级表格1"));
    // Row 0 carries the titles as a real row, so that row i is record i and the
    // row count is the record count plus one for whoever walks the grid.
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setContextMenuPolicy(Qt::PreventContextMenu);
    m_grid->viewport()->installEventFilter(this);

    auto* noticeBox = new QGroupBox(QStringLiteral("系统信息"), this);
    noticeBox->setObjectName(QStringLiteral("系统信息"));
    auto* notice = new QLabel(QStringLiteral("这里列出每一张已发出的卡密。\n在表格上单击右键，可以复制订单信息、"
                                             "联系买家、旺旺重发卡密或快速截图。"),
                              noticeBox);
    notice->setWordWrap(true);
    auto* noticeLayout = new QVBoxLayout(noticeBox);
    noticeLayout->addWidget(notice);

    auto* quickBox = new QGroupBox(QStringLiteral("快捷功能"), this);
    quickBox->setObjectName(QStringLiteral("快捷功能"));
    auto makeButton = [quickBox](const QString& name) {
        auto* button = new QPushButton(name, quickBox);
        button->setObjectName(name);
        return button;
    };
    m_customSend = makeButton(QStringLiteral("自定义发货"));
    m_emptySend = makeButton(QStringLiteral("空发货"));
    m_help = makeButton(QStringLiteral("帮助教程"));
    m_lookUpOrder = makeButton(QStringLiteral("查单"));
    auto* quickLayout = new QGridLayout(quickBox);
    quickLayout->addWidget(m_customSend, 0, 0);
    quickLayout->addWidget(m_emptySend, 0, 1);
    quickLayout->addWidget(m_help, 1, 0);
    quickLayout->addWidget(m_lookUpOrder, 1, 1);
    connect(m_customSend, &QPushButton::clicked, this, &RecordsPage::openCustomSend);

    auto* side = new QVBoxLayout;
    side->addWidget(noticeBox);
    side->addWidget(quickBox);
    side->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(side);

    buildMenu();
    setUpGrid();
}

void RecordsPage::setUpGrid() {
    m_grid->setColumnCount(ColumnCount);
    if (m_grid->rowCount() < 1) m_grid->setRowCount(1);
    for (int column = 0; column < ColumnCount; ++column) {
        m_grid->setItem(0, column, makeCell(QString::fromUtf8(kColumns[column].title), Qt::ItemIsEnabled));
    }
    for (int column = 0; column < ColumnCount; ++column) m_grid->setColumnWidth(column, kColumns[column].width);
}

void RecordsPage::loadDeliveryRecords() {
    if (!m_context.store) return;
    const auto records = vartelo::loadDeliveryRecords(*m_context.store);
    if (!records) return;  // the grid keeps what it showed

    // Rows keep their record numbers across reloads, so the cursor stays on the
    // same record unless that record is gone.
    const int cursorRow = m_grid->currentRow();
    const int cursorColumn = m_grid->currentColumn();

    m_grid->setUpdatesEnabled(false);
    m_grid->setRowCount(1);
    m_grid->setRowCount(1 + static_cast<int>(records->size()));
    const Qt::ItemFlags dataFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    int row = 1;
    for (const DeliveryRecord& record : *records) {
        const std::vector<std::string> fields = fieldsOf(record);
        for (int column = 0; column < ColumnCount; ++column) {
            const std::string& text = column < static_cast<int>(fields.size()) ? fields[column] : std::string();
            m_grid->setItem(row, column, makeCell(QString::fromStdString(text), dataFlags));
        }
        ++row;
    }
    if (cursorRow >= 1 && cursorRow < m_grid->rowCount() && cursorColumn >= 0) {
        m_grid->setCurrentCell(cursorRow, cursorColumn);
    }
    m_grid->setUpdatesEnabled(true);
}

QTableWidget* RecordsPage::grid() const {
    return m_grid;
}

int RecordsPage::currentDataRow() const {
    const int row = m_grid->currentRow();
    if (row < 1 || row >= m_grid->rowCount()) return -1;
    return row;
}

QString RecordsPage::cellText(int row, int column) const {
    const QTableWidgetItem* item = m_grid->item(row, column);
    return item ? item->text() : QString();
}

void RecordsPage::buildMenu() {
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("菜单列表"));
    auto addEntry = [this](QMenu* menu, const QString& name, auto action) {
        QAction* entry = menu->addAction(name);
        entry->setObjectName(name);
        connect(entry, &QAction::triggered, this, action);
    };
    auto addSubmenu = [this](const QString& name) {
        QMenu* submenu = m_menu->addMenu(name);
        submenu->setObjectName(name);
        submenu->menuAction()->setObjectName(name);
        return submenu;
    };

    QMenu* copy = addSubmenu(QStringLiteral("复制信息"));
    addEntry(copy, QStringLiteral("复制商品名"), [this] { copyColumn(ItemNameColumn); });
    addEntry(copy, QStringLiteral("复制订单编号"), [this] { copyColumn(OrderNumberColumn); });
    addEntry(copy, QStringLiteral("复制旺旺号"), [this] { copyColumn(BuyerNickColumn); });
    addEntry(copy, QStringLiteral("复制已发卡号"), [this] { copyColumn(CardNumberColumn); });
    addEntry(copy, QStringLiteral("复制已发卡密"), [this] { copyColumn(CardSecretColumn); });
    addEntry(m_menu, QStringLiteral("补货卡密"), [this] { Q_EMIT pageRequested(kCataloguePage); });
    addEntry(m_menu, QStringLiteral("联系买家"), [this] { contactBuyer(); });
    addEntry(m_menu, QStringLiteral("旺旺重发"), [this] { resendCards(); });
    QMenu* capture = addSubmenu(QStringLiteral("快速截图"));
    addEntry(capture, QStringLiteral("软件截图"), [this] { takeWindowScreenshot(m_context, window()); });
    addEntry(capture, QStringLiteral("全屏截图"), [this] { takeFullScreenshot(m_context, window()); });
}

bool RecordsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_grid->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::RightButton) break;
            // The view would move its cursor cell to the pressed cell; the menu acts
            // on the cell the user chose before, so the view never sees the button.
            if (event->type() == QEvent::MouseButtonPress) m_menu->popup(QCursor::pos());
            return true;
        }
        case QEvent::ContextMenu:
            return true;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void RecordsPage::copyColumn(int column) {
    const int row = currentDataRow();
    if (row < 0) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(cellText(row, column));
}

void RecordsPage::contactBuyer() {
    // An empty text makes the bridge open the chat and leave its input box empty.
    sendToRowBuyer(std::string());
}

void RecordsPage::resendCards() {
    const int row = currentDataRow();
    if (row < 0) return;
    sendToRowBuyer(buildResendText(cellText(row, ItemNameColumn).toStdString(),
                                   cellText(row, CardNumberColumn).toStdString(),
                                   cellText(row, CardSecretColumn).toStdString()));
}

void RecordsPage::sendToRowBuyer(const std::string& text) {
    const int row = currentDataRow();
    if (row < 0) return;
    MessengerBridge* bridge = m_context.bridge;
    if (!bridge) return;
    const std::string sender = m_context.senderAccount.toStdString();
    const std::string buyer = cellText(row, BuyerNickColumn).toStdString();

    // The window may be replaced while the bridge keeps the event loop running;
    // nothing of this page is touched once the send has started. A second send
    // started meanwhile is refused by the bridge itself.
    bridge->sendToBuyer(sender, buyer, text);
}

void RecordsPage::openCustomSend() {
    // Parented to the main window: should that window go while the dialog is
    // up, the dialog goes with it and exec returns.
    QPointer<CustomSendWindow> dialog = new CustomSendWindow(m_context, window());
    dialog->exec();
    delete dialog.data();
}

}  // namespace vartelo
