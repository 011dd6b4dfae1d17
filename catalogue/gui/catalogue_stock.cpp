// The card-stock half of the page: the item selector, the import box and the
// stock list.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/app_context.h"
#include "ui/prompts.h"
#include "catalogue/gui/catalogue_page.h"
#include "catalogue/stock_import.h"
#include "store/tables.h"

namespace vartelo {

namespace {

// The row's card as the list showed it: its stable identity, whatever its
// record number has become since.
constexpr int kSeqRole = Qt::UserRole;

QString toShown(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void CataloguePage::loadStockItemChoices() {
    m_itemChoice->clear();
    if (const auto items = loadMonitoredItems(*m_context.store)) {
        for (const MonitoredItem& item : *items) {
            m_itemChoice->addItem(toShown(item.name), QByteArray::fromStdString(item.name));
        }
    }
    m_itemChoice->setCurrentIndex(-1);
}

namespace {
std::string chosenStoredName(const QComboBox* choice) {
    if (choice->currentIndex() < 0) return {};
    return choice->currentData().toByteArray().toStdString();
}
}  // namespace

void CataloguePage::loadStockList() {
    m_stockList->clear();
    const auto cards = listStockCards(*m_context.store, chosenStoredName(m_itemChoice));
    if (!cards) return;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(cards->size()));
    for (const StockCard& card : *cards) {
        auto* row = new QTreeWidgetItem(
            {toShown(card.cardNumber), toShown(card.cardSecret), QString::number(card.recordNumber)});
        row->setData(0, kSeqRole, card.seq);
        rows.append(row);
    }
    m_stockList->setUpdatesEnabled(false);
    m_stockList->addTopLevelItems(rows);
    m_stockList->setUpdatesEnabled(true);
}

void CataloguePage::importStockCards() {
    if (isImporting()) return;
    const QString text = stockBoxText();
    std::vector<StockCard> cards;
    if (text != stockPlaceholder()) {
        cards = stockCardsFromText(text.toUtf8().toStdString(), chosenStoredName(m_itemChoice));
    }
    if (cards.size() >= kBackgroundImportCards) {
        startBackgroundImport(std::move(cards));
        return;
    }
    // One transaction for the whole paste: all of it is stored or none.
    const bool stored = cards.empty() || addStockCards(*m_context.store, cards);
    finishImport(stored);
}

void CataloguePage::startBackgroundImport(std::vector<StockCard> cards) {
    const std::size_t total = cards.size();
    m_importButton->setEnabled(false);
    m_stockBox->setReadOnly(true);
    m_importReported = 0;

    m_importProgress = new QProgressDialog(this);
    m_importProgress->setObjectName(QStringLiteral("入库进度"));
    m_importProgress->setWindowTitle(QString::fromUtf8("增加入库"));
    m_importProgress->setLabelText(QString::fromUtf8("正在入库 %1 张卡密……").arg(total));
    m_importProgress->setCancelButton(nullptr);
    m_importProgress->setWindowModality(Qt::NonModal);
    m_importProgress->setRange(0, 100);
    m_importProgress->setMinimumDuration(300);
    m_importProgress->setAutoClose(false);
    m_importProgress->setAutoReset(false);
    m_importProgress->setValue(0);

    RecordTableStore* store = m_context.store;
    m_importThread = std::thread([this, store, cards = std::move(cards)] {
        const bool stored = addStockCards(*store, cards, [this](std::size_t done, std::size_t all) {
            // Only whole percents cross to the page, not one call per card.
            const std::size_t percent = all == 0 ? 100 : done * 100 / all;
            if (percent <= m_importReported.load()) return;
            m_importReported = percent;
            QMetaObject::invokeMethod(
                this, [this, done, all] { importProgressed(done, all); }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this, [this, stored] { finishImport(stored); }, Qt::QueuedConnection);
    });
}

void CataloguePage::importProgressed(std::size_t done, std::size_t total) {
    if (!m_importProgress || total == 0) return;
    m_importProgress->setValue(static_cast<int>(done * 100 / total));
}

void CataloguePage::finishImport(bool stored) {
    if (m_importThread.joinable()) m_importThread.join();
    if (m_importProgress) {
        m_importProgress->close();
        m_importProgress->deleteLater();
        m_importProgress = nullptr;
    }
    m_importButton->setEnabled(true);
    m_stockBox->setReadOnly(false);
    loadStockList();
    if (stored) {
        m_stockBox->clear();
        stockBoxFocusOut();
    } else {
        // Nothing of the paste was stored (one transaction): keep it in the box
        // so that the seller can try again without typing it anew.
        m_context.prompts->message(this, QString::fromUtf8("失败"), QString::fromUtf8("卡密入库失败！"),
                                   PromptIcon::Error);
    }
    Q_EMIT stockImportFinished(stored);
}

void CataloguePage::deleteSelectedStock() {
    std::vector<long long> seqs;
    for (int index = 0; index < m_stockList->topLevelItemCount(); ++index) {
        const QTreeWidgetItem* row = m_stockList->topLevelItem(index);
        if (!row->isSelected()) continue;
        const long long seq = row->data(0, kSeqRole).toLongLong();
        // A row without its card's identity is not removed by position: the
        // position may belong to another card by now.
        if (seq > 0) seqs.push_back(seq);
    }
    if (!seqs.empty()) markStockCardsBySeq(*m_context.store, seqs);
    purgeStockCards();
    loadStockList();
}

void CataloguePage::markStockCardDeleted(long long recordNumber) {
    markStockCard(*m_context.store, recordNumber);
}

void CataloguePage::purgeStockCards() {
    vartelo::purgeStockCards(*m_context.store);
}

void CataloguePage::takeOutStockCard() {
    StockCard discarded;
    takeStockCard(*m_context.store, chosenStoredName(m_itemChoice), discarded);
}

}  // namespace vartelo
