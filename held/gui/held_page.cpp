/*
 * Builds the page for held sub-orders: a list of the ones waiting for the seller, the buyer
 * blacklist, and a floor-price editor for each monitored item, all read from and written to the
 * record store. refresh reloads all three sections from the store. Each action writes through the
 * held-store or item-settings functions, calls refresh, and reports in the single status label. A
 * timer repeats refresh every three seconds only while the page is shown, so holds written by a
 * delivery pass appear without any user action. Table failures from actions show in the status
 * label and in an error prompt.
 */
#include "held/gui/held_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "held/hold_rules.h"
#include "store/item_options.h"
#include "store/item_settings.h"
#include "store/record_table_store.h"
#include "store/tables.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

// UTF-8 std::string from the store's helpers becomes QString through fromStdString.
QString u8(const std::string& text) {
    return QString::fromStdString(text);
}

// The Chinese literals in this file are UTF-8 source text, so the const char* overload reads them
// with fromUtf8.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// The order must match the header labels set in the constructor. refresh writes cells by these
// indexes and decide reads them back. NumberColumn and IdColumn together identify one sub-order.
enum Column {
    NumberColumn,
    IdColumn,
    BuyerColumn,
    ItemColumn,
    QuantityColumn,
    AmountColumn,
    ReasonColumn,
    SinceColumn
};

// While the page is in view: a pass may hold an order at any moment.
constexpr int kRefreshMs = 3000;

// The caption doubles as the object name, so findChild can locate a button by its label.
QPushButton* named(const char* name, QWidget* parent) {
    auto* b = new QPushButton(u8(name), parent);
    b->setObjectName(u8(name));
    return b;
}

}  // namespace

// The layout runs top to bottom: the held box with stretch 3 above a lower row with stretch 2,
// which holds the blacklist and floor boxes side by side at stretch 1 each. The refresh timer is
// created here but only runs between showEvent and hideEvent.
HeldPage::HeldPage(RecordTableStore& store, Prompts& prompts, const Clock& clock, QWidget* parent)
    : QWidget(parent), m_store(store), m_prompts(prompts), m_clock(clock) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* heldBox = new QGroupBox(u8("等待处理的订单（未发卡密，库存未动）"), this);
    auto* heldLayout = new QVBoxLayout(heldBox);
    m_heldList = new QTreeWidget(heldBox);
    m_heldList->setObjectName(u8("待处理订单"));
    m_heldList->setRootIsDecorated(false);
    m_heldList->setMinimumHeight(64);
    // Extended selection lets the seller release or refuse several rows at once, since decide
    // loops over every selected row.
    m_heldList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_heldList->setHeaderLabels({u8("订单编号"), u8("子订单"), u8("买家旺旺"), u8("宝贝名称"), u8("购买数量"),
                                 u8("金额"), u8("原因"), u8("暂停时间")});
    m_heldList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    heldLayout->addWidget(m_heldList);
    auto* actions = new QHBoxLayout;
    auto* release = named("放行发货", heldBox);
    auto* refuse = named("不发货", heldBox);
    release->setToolTip(u8("下一轮发货时按正常流程发出卡密"));
    refuse->setToolTip(u8("永不自动发货，请在淘宝上退款或自行处理"));
    m_status = new QLabel(heldBox);
    m_status->setObjectName(u8("待处理提示"));
    actions->addWidget(release);
    actions->addWidget(refuse);
    actions->addWidget(m_status, 1);
    heldLayout->addLayout(actions);
    layout->addWidget(heldBox, 3);

    auto* lower = new QHBoxLayout;
    auto* blackBox = new QGroupBox(u8("买家黑名单（旺旺名逐字匹配，区分大小写和空格）"), this);
    auto* blackLayout = new QGridLayout(blackBox);
    m_blacklist = new QListWidget(blackBox);
    m_blacklist->setObjectName(u8("买家黑名单"));
    // The page must fit the tab control at a large screen scale too: the
    // lists give up height before any box or button is cut.
    m_blacklist->setMinimumHeight(32);
    m_nickBox = new QLineEdit(blackBox);
    m_nickBox->setObjectName(u8("黑名单旺旺"));
    auto* add = named("加入黑名单", blackBox);
    auto* remove = named("移出黑名单", blackBox);
    // The list spans all three grid columns above the row of input box and two buttons.
    blackLayout->addWidget(m_blacklist, 0, 0, 1, 3);
    blackLayout->addWidget(m_nickBox, 1, 0);
    blackLayout->addWidget(add, 1, 1);
    blackLayout->addWidget(remove, 1, 2);
    lower->addWidget(blackBox, 1);

    auto* floorBox = new QGroupBox(u8("宝贝最低单价（元，低于此单价的订单暂停发货）"), this);
    auto* floorLayout = new QGridLayout(floorBox);
    m_floorItem = new QComboBox(floorBox);
    m_floorItem->setObjectName(u8("最低单价宝贝"));
    m_floorBox = new QLineEdit(floorBox);
    m_floorBox->setObjectName(u8("最低单价"));
    // An empty box shows 不限, and saveFloor treats an empty box as removing the item's floor.
    m_floorBox->setPlaceholderText(u8("不限"));
    auto* saveFloor = named("保存最低单价", floorBox);
    floorLayout->addWidget(new QLabel(u8("宝贝："), floorBox), 0, 0);
    floorLayout->addWidget(m_floorItem, 0, 1, 1, 2);
    floorLayout->addWidget(new QLabel(u8("最低单价："), floorBox), 1, 0);
    floorLayout->addWidget(m_floorBox, 1, 1);
    floorLayout->addWidget(saveFloor, 1, 2);
    // The stretch on the empty third row keeps the two rows at the top of the box.
    floorLayout->setRowStretch(2, 1);
    lower->addWidget(floorBox, 1);
    layout->addLayout(lower, 2);

    connect(release, &QPushButton::clicked, this, [this] { decide(HeldState::Released); });
    connect(refuse, &QPushButton::clicked, this, [this] { decide(HeldState::Refused); });
    connect(add, &QPushButton::clicked, this, &HeldPage::addNick);
    connect(remove, &QPushButton::clicked, this, &HeldPage::removeNick);
    // Picking another item loads its stored floor into the box; refresh blocks this signal while
    // it rebuilds the combo.
    connect(m_floorItem, &QComboBox::currentIndexChanged, this, &HeldPage::showFloor);
    connect(saveFloor, &QPushButton::clicked, this, &HeldPage::saveFloor);
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &HeldPage::refresh);
}

// Refreshing at once means the list is not up to three seconds stale when the tab is opened; the
// timer then keeps it current.
void HeldPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    m_refreshTimer->start();
}

// A hidden page does no periodic store reads.
void HeldPage::hideEvent(QHideEvent* event) {
    m_refreshTimer->stop();
    QWidget::hideEvent(event);
}

// Each message replaces the previous one.
void HeldPage::say(const QString& text) {
    m_status->setText(text);
}

// Used by the action handlers. refresh reports failures only in the status label, so timer-driven
// reloads never raise a dialog.
void HeldPage::tableFailed() {
    const QString text = u8("数据表无法打开：") + u8(m_store.lastFailure());
    say(text);
    m_prompts.message(this, u8("订单待处理"), text, PromptIcon::Error);
}

// A row is identified by number and id joined with a newline. Without the separator, "12"+"31" and
// "123"+"1" would both read "1231", but with it they stay "12\n31" and "123\n1".
void HeldPage::refresh() {
    // The rows the seller picked stay picked across a refresh.
    QSet<QString> picked;
    for (QTreeWidgetItem* row : m_heldList->selectedItems())
        picked.insert(row->text(NumberColumn) + QChar(u'\n') + row->text(IdColumn));
    // Only Waiting sub-orders still on the pending list come back. On nullopt the list stays empty
    // after clear, and the failure is reported at the end.
    const auto held = loadWaitingOrders(m_store);
    m_heldList->clear();
    if (held) {
        for (const HeldOrder& o : *held) {
            auto* row = new QTreeWidgetItem(m_heldList);
            row->setText(NumberColumn, u8(o.orderNumber));
            row->setText(IdColumn, u8(o.orderId));
            row->setText(BuyerColumn, u8(o.buyerNick));
            row->setText(ItemColumn, u8(o.itemName));
            row->setText(QuantityColumn, QString::number(o.quantity));
            row->setText(AmountColumn, u8(yuanText(o.amountCents)));
            row->setText(ReasonColumn, u8(joinReasons(o.reasons)));
            row->setText(SinceColumn, u8(o.heldTime));
            // Rows that were selected before the reload are selected again when their key still
            // appears.
            if (picked.contains(row->text(NumberColumn) + QChar(u'\n') + row->text(IdColumn))) row->setSelected(true);
        }
    }
    const auto nicks = loadBlacklist(m_store);
    m_blacklist->clear();
    if (nicks)
        for (const std::string& nick : *nicks) m_blacklist->addItem(u8(nick));
    // The combo is rebuilt only when its labels differ from the monitored items. Otherwise the
    // seller's current choice and any unsaved text in the floor box are left alone.
    const auto items = loadMonitoredItems(m_store);
    if (items) {
        const QString current = m_floorItem->currentText();
        // Each option of a listing is an item of its own, with its own floor.
        QStringList names;
        for (const MonitoredItem& item : *items) names << u8(itemLabel(item.name, item.option));
        QStringList shown;
        for (int i = 0; i < m_floorItem->count(); ++i) shown << m_floorItem->itemText(i);
        if (names != shown) {
            // Blocking currentIndexChanged during clear and add keeps showFloor from running for
            // every intermediate index; it is called once explicitly afterwards.
            QSignalBlocker quiet(m_floorItem);
            m_floorItem->clear();
            for (const MonitoredItem& item : *items)
                m_floorItem->addItem(u8(itemLabel(item.name, item.option)),
                                     QStringList{u8(item.name), u8(item.option)});
            const int at = m_floorItem->findText(current);
            // The previous choice is kept by its label if it still exists; otherwise the first
            // item is chosen.
            m_floorItem->setCurrentIndex(at >= 0 ? at : 0);
            showFloor();
        }
    }
    // A failure in any one of the three loads is reported here, while the sections that did load
    // stay shown.
    if (!held || !nicks || !items) say(u8("数据表无法打开：") + u8(m_store.lastFailure()));
}

// Only a refusal asks for confirmation, because a refused order is never delivered automatically.
// Each row is decided on its own with its own timestamp from the clock.
void HeldPage::decide(HeldState decision) {
    const auto rows = m_heldList->selectedItems();
    if (rows.isEmpty()) {
        say(u8("请先在列表中选择订单"));
        return;
    }
    if (decision == HeldState::Refused &&
        !m_prompts.confirm(this, u8("不发货"),
                           u8("选中的 %1 个订单将永不自动发货，请在淘宝上退款或自行处理。确定吗？").arg(rows.size())))
        return;
    int decided = 0, gone = 0;
    for (QTreeWidgetItem* row : rows) {
        // Passing the row's id, not nullopt, limits the decision to that single sub-order.
        const Decision d = decideHeld(m_store, row->text(NumberColumn).toStdString(), row->text(IdColumn).toStdString(),
                                      decision, sortableLocalTime(m_clock.localNow()));
        // Processing stops at the first table error. Rows decided before it stay decided, since
        // each decideHeld is its own statement, and the refresh shows what is still waiting.
        if (d.outcome == Decision::Outcome::TableError) {
            refresh();
            tableFailed();
            return;
        }
        decided += d.decided;
        // NotHeld means the row was no longer Waiting and listed when the update ran; the bool
        // adds 0 or 1.
        gone += d.outcome == Decision::Outcome::NotHeld;
    }
    refresh();
    // For example, with 3 rows selected, 2 released and 1 already gone, the text reads 已放行 2 个订单…
    // followed by the part saying 1 order is no longer waiting.
    QString text = decision == HeldState::Released ? u8("已放行 %1 个订单，下一轮发货时发出").arg(decided)
                                                   : u8("已设为不发货 %1 个订单").arg(decided);
    // Left the list meanwhile (refunded, shipped by hand) or decided elsewhere.
    if (gone > 0) text += u8("；%1 个订单已不在待处理列表中").arg(gone);
    say(text);
}

// The nick is not trimmed, because matching is exact and spaces count. An empty box is refused,
// but whitespace alone is accepted.
void HeldPage::addNick() {
    const std::string nick = m_nickBox->text().toStdString();
    if (nick.empty()) {
        say(u8("请输入买家旺旺名"));
        return;
    }
    bool changed = false;
    if (!addToBlacklist(m_store, nick, &changed)) return tableFailed();
    // The input box is cleared only after a successful write, so a failed nick stays available to
    // retry.
    m_nickBox->clear();
    refresh();
    say(changed ? u8("已加入黑名单：") + u8(nick) : u8("已在黑名单中：") + u8(nick));
}

// A nick selected in the list takes precedence over whatever is typed in the box.
void HeldPage::removeNick() {
    // The nick picked in the list, else the one typed.
    QListWidgetItem* picked = m_blacklist->currentItem();
    const std::string nick = (picked ? picked->text() : m_nickBox->text()).toStdString();
    if (nick.empty()) {
        say(u8("请在黑名单中选择买家"));
        return;
    }
    bool changed = false;
    if (!removeFromBlacklist(m_store, nick, &changed)) return tableFailed();
    refresh();
    // When changed is false, the nick was not on the list; this is reported without being treated
    // as an error.
    say(changed ? u8("已移出黑名单：") + u8(nick) : u8("不在黑名单中：") + u8(nick));
}

// Clearing the box first makes an item without a stored floor, or one whose settings cannot be
// read, show the 不限 placeholder.
void HeldPage::showFloor() {
    const QStringList chosen = m_floorItem->currentData().toStringList();
    m_floorBox->clear();
    if (chosen.size() != 2) return;
    const auto settings = readItemSettings(m_store, chosen[0].toStdString(), chosen[1].toStdString());
    if (!settings) return;
    const auto it = settings->find(itemkeys::minUnitPrice);
    if (it != settings->end()) m_floorBox->setText(u8(it->second));
}

// Typed text is trimmed, parsed as yuan, and written back in normalized form. For example, "9.9"
// becomes 990 cents and is saved as "9.90", while "10.00" becomes 1000 and is saved as "10". An
// empty box writes an empty value, reported as cancelling the floor.
void HeldPage::saveFloor() {
    const QStringList chosen = m_floorItem->currentData().toStringList();
    // The label is used only in the messages.
    const std::string item = m_floorItem->currentText().toStdString();
    if (chosen.size() != 2) {
        say(u8("请先添加监控宝贝"));
        return;
    }
    const std::string typed = m_floorBox->text().trimmed().toStdString();
    std::string value;
    if (!typed.empty()) {
        const auto cents = parseYuanCents(typed);
        if (!cents) {
            say(u8("最低单价须为金额（元，最多两位小数），如 9.90；留空为不限"));
            return;
        }
        value = yuanText(*cents);
    }
    if (!writeItemSetting(m_store, chosen[0].toStdString(), chosen[1].toStdString(), itemkeys::minUnitPrice, value))
        return tableFailed();
    // The box shows the normalized value that was stored, not the raw input.
    m_floorBox->setText(u8(value));
    say(value.empty() ? u8("已取消最低单价：") + u8(item) : u8("最低单价已保存：") + u8(item) + u8(" ") + u8(value));
}

}  // namespace vartelo
