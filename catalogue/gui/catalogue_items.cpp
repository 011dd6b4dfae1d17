// The monitored-items half of the page: the list, add, rename, delete and the
// attribute box.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTreeWidget>

#include "catalogue/gui/catalogue_page.h"
#include "catalogue/gui/item_options_dialog.h"
#include "catalogue/gui/table_watch.h"
#include "health/stock_alerts.h"
#include "store/item_options.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

// Rows remember the name as stored, byte for byte, so that the checks against
// the table compare exactly what was read even where it is not clean UTF-8.
constexpr int kStoredNameRole = Qt::UserRole;

std::string toStored(const QString& text) {
    return text.toUtf8().toStdString();
}

std::string storedNameOf(const QTreeWidgetItem* row) {
    return row->data(0, kStoredNameRole).toByteArray().toStdString();
}

QString cardFlagColumnText(bool needsCards) {
    return needsCards ? QString::fromUtf8("在线卡密") : QString::fromUtf8("无需卡密");
}

}  // namespace

void CataloguePage::checkTables() {
    if (m_tableWatch) m_tableWatch->check();
}

void CataloguePage::loadMonitoredItemList() {
    m_itemList->clear();
    if (m_tableWatch) m_tableWatch->note(0);
    const auto items = loadMonitoredItems(*m_context.store);
    if (!items) return;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(items->size()));
    for (const MonitoredItem& item : *items) {
        // An item of one option of its listing shows that option after its title.
        const QString shownName = item.option.empty()
                                      ? QString::fromStdString(item.name)
                                      : QString::fromStdString(item.name) + QString::fromUtf8("【") +
                                            QString::fromStdString(item.option) + QString::fromUtf8("】");
        auto* row = new QTreeWidgetItem({shownName, cardFlagColumnText(item.needsCards)});
        row->setData(0, kStoredNameRole, QByteArray::fromStdString(item.name));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        rows.append(row);
    }
    m_itemList->addTopLevelItems(rows);
}

void CataloguePage::addMonitoredItem() {
    const QString text = m_itemNameBox->text();
    if (text == itemNamePlaceholder()) return;
    const std::string name = toStored(text);
    // Items of the title's options do not stand in the way of its plain item.
    if (isItemMonitored(*m_context.store, name, std::string())) {
        // The list may not show it yet (added from elsewhere): it does now,
        // and the row is the one selected.
        Q_EMIT refreshListsRequested();
        for (int index = 0; index < m_itemList->topLevelItemCount(); ++index) {
            QTreeWidgetItem* row = m_itemList->topLevelItem(index);
            if (storedNameOf(row) == name) {
                m_itemList->setCurrentItem(row);
                m_itemList->scrollToItem(row);
                break;
            }
        }
        m_context.prompts->message(this, QString::fromUtf8("失败"), QString::fromUtf8("宝贝已存在监控列表！"),
                                   PromptIcon::Error);
        return;
    }
    // A failed append must not be reported as added: the seller would wait for
    // deliveries of an item that is not monitored. The name stays in the box.
    if (!vartelo::addMonitoredItem(*m_context.store, name)) {
        m_context.prompts->message(this, QString::fromUtf8("失败"), QString::fromUtf8("加入宝贝失败！"),
                                   PromptIcon::Error);
        return;
    }
    m_itemNameBox->clear();
    Q_EMIT refreshListsRequested();
    m_context.prompts->message(this, QString::fromUtf8("系统消息"), QString::fromUtf8("加入宝贝成功"),
                               PromptIcon::Exclamation);
}

void CataloguePage::renameTickedItems() {
    RecordTableStore& store = *m_context.store;
    const QString failureTitle = QString::fromUtf8("错误");
    const QString failureText = QString::fromUtf8("修改宝贝信息出错！未知原因！");
    for (int index = 0; index < m_itemList->topLevelItemCount(); ++index) {
        const QTreeWidgetItem* row = m_itemList->topLevelItem(index);
        if (row->checkState(0) != Qt::Checked) continue;
        const long long position = index + 1;
        const std::string oldName = storedNameOf(row);
        const auto answer = m_context.prompts->input(this, QString::fromUtf8("宝贝名称修改"),
                                                     row->text(0) + QString::fromUtf8(" - 请输入新的宝贝名称"));
        if (!answer) continue;
        const std::string newName = toStored(*answer);

        // The write only lands while the record still is the item the row
        // shows; anything else is the same failure as a refused write.
        std::optional<MonitoredItem> item = readMonitoredItem(store, position);
        bool renamed = false;
        if (item && item->name == oldName) {
            MonitoredItem changed = *item;
            changed.name = newName;
            renamed = writeMonitoredItemIfNamed(store, position, oldName, changed);
            // Cards left under the old name would never be delivered: an item
            // whose cards cannot follow keeps its old name.
            if (renamed && !renameStockCards(store, oldName, newName)) {
                writeMonitoredItemIfNamed(store, position, newName, *item);
                renamed = false;
            }
            if (renamed) renameStockThreshold(store, oldName, newName);
        }
        if (!renamed) m_context.prompts->message(this, failureTitle, failureText, PromptIcon::Error);
    }
    Q_EMIT refreshListsRequested();
}

void CataloguePage::deleteTickedItems() {
    std::vector<std::pair<long long, std::string>> rows;
    for (int index = 0; index < m_itemList->topLevelItemCount(); ++index) {
        const QTreeWidgetItem* row = m_itemList->topLevelItem(index);
        if (row->checkState(0) == Qt::Checked) rows.emplace_back(index + 1, storedNameOf(row));
    }
    // The unsold cards go with their item: one click must not throw stock away
    // unasked. Items without cards go as before.
    QStringList holding;
    for (const auto& row : rows) {
        const std::optional<long long> cards = countStockCards(*m_context.store, row.second);
        if (!cards) {
            holding << QString::fromUtf8("“%1”：库存卡密数量无法读取").arg(QString::fromStdString(row.second));
        } else if (*cards > 0) {
            holding << QString::fromUtf8("“%1”：%2 张未发出的卡密").arg(QString::fromStdString(row.second)).arg(*cards);
        }
    }
    if (!holding.isEmpty() &&
        !m_context.prompts->confirm(this, QString::fromUtf8("删除商品"),
                                    QString::fromUtf8("删除商品会同时删除它们的库存卡密，删除后无法恢复：\n\n%1\n\n"
                                                      "确定删除吗？")
                                        .arg(holding.join(QLatin1Char('\n'))))) {
        return;
    }
    // Marks every ticked record and its cards first and purges once, so the
    // positions read from the rows stay valid throughout; a record that no
    // longer carries its row's name is left alone.
    if (!rows.empty() && removeMonitoredItems(*m_context.store, rows)) {
        std::vector<std::string> names;
        for (const auto& row : rows) {
            if (!isItemMonitored(*m_context.store, row.second)) names.push_back(row.second);
        }
        removeStockThresholds(*m_context.store, names);
    }
    Q_EMIT refreshListsRequested();
}

int CataloguePage::selectedItemRow() const {
    const auto selected = m_itemList->selectedItems();
    if (selected.isEmpty()) return -1;
    return m_itemList->indexOfTopLevelItem(selected.first());
}

void CataloguePage::showSelectedAttributes() {
    const int index = selectedItemRow();
    std::optional<MonitoredItem> item;
    if (index >= 0) {
        item = readMonitoredItem(*m_context.store, index + 1);
        if (item && item->name != storedNameOf(m_itemList->topLevelItem(index))) item.reset();
    }
    if (!item) {
        m_noteBox->clear();
        m_limitBox->clear();
        m_cardFlagBox->setChecked(false);
        m_stockAlertBox->clear();
        return;
    }
    m_noteBox->setText(QString::fromStdString(item->note));
    m_limitBox->setText(QString::number(item->purchaseLimit));
    m_cardFlagBox->setChecked(item->needsCards);
    // An option's item keeps its threshold under its label, beside the plain item's.
    const std::string label =
        itemLabel(item->name, monitoredItemOption(*m_context.store, index + 1, item->name).value_or(std::string()));
    const std::optional<long long> own = readStockThreshold(*m_context.store, label);
    m_stockAlertBox->setText(QString::number(own ? *own : defaultStockThreshold(*m_context.settings)));
}

void CataloguePage::saveSelectedAttribute(Attribute attribute) {
    const int index = selectedItemRow();
    if (index < 0) return;
    const long long position = index + 1;
    const std::string name = storedNameOf(m_itemList->topLevelItem(index));
    std::optional<MonitoredItem> item = readMonitoredItem(*m_context.store, position);
    if (item && item->name == name) {
        switch (attribute) {
            case Attribute::Note:
                item->note = toStored(m_noteBox->text());
                break;
            case Attribute::Limit:
                item->purchaseLimit = parseLeadingInt(toStored(m_limitBox->text()));
                break;
            case Attribute::CardFlag:
                item->needsCards = m_cardFlagBox->isChecked();
                break;
            case Attribute::StockAlert:
                // Beside the record, not in it: the record's fields stay as they are.
                writeStockThreshold(
                    *m_context.store,
                    itemLabel(name, monitoredItemOption(*m_context.store, position, name).value_or(std::string())),
                    parseLeadingInt(toStored(m_stockAlertBox->text())));
                Q_EMIT refreshListsRequested();
                return;
        }
        writeMonitoredItemIfNamed(*m_context.store, position, name, *item);
    }
    Q_EMIT refreshListsRequested();
}

void CataloguePage::openItemOptions() {
    const int index = selectedItemRow();
    if (index < 0) {
        m_context.prompts->message(this, QString::fromUtf8("提示"), QString::fromUtf8("请先在列表中选择一个宝贝"),
                                   PromptIcon::Information);
        return;
    }
    if (!m_itemOptions) {
        m_itemOptions = new ItemOptionsDialog(m_context, this);
        connect(m_itemOptions, &ItemOptionsDialog::saved, this, &CataloguePage::refreshListsRequested);
    }
    if (!m_itemOptions->showItem(index + 1, storedNameOf(m_itemList->topLevelItem(index)))) {
        Q_EMIT refreshListsRequested();
        return;
    }
    m_itemOptions->show();
    m_itemOptions->raise();
}

void CataloguePage::saveNote() {
    saveSelectedAttribute(Attribute::Note);
}
void CataloguePage::saveLimit() {
    saveSelectedAttribute(Attribute::Limit);
}
void CataloguePage::saveCardFlag() {
    saveSelectedAttribute(Attribute::CardFlag);
}
void CataloguePage::saveStockAlert() {
    saveSelectedAttribute(Attribute::StockAlert);
}

}  // namespace vartelo
