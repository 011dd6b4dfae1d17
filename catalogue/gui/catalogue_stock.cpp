// The card-stock half of the page: the item selector, the import box and the
// stock list.

#include <QComboBox>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>

#include "catalogue/gui/catalogue_page.h"
#include "catalogue/gui/stock_list_model.h"
#include "catalogue/gui/table_watch.h"
#include "catalogue/stock_import.h"
#include "store/item_options.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

// The cards the store refused as already in stock, by line; empty when it
// did not refuse any.
QString refusalOf(const StockImport& result, const std::vector<StockCard>& cards,
                  const std::vector<std::size_t>& lines) {
    if (result.outcome != StockImport::Outcome::Duplicates) return {};
    return QString::fromStdString(stockImportRefusalText(cards, lines, {}, result.duplicates));
}

}  // namespace

namespace {
// An entry's data is the stored name, and for an item of one option a line
// feed and the option (neither can hold one).
std::string chosenStoredName(const QComboBox* choice) {
    if (choice->currentIndex() < 0) return {};
    const std::string data = choice->currentData().toByteArray().toStdString();
    return data.substr(0, data.find('\n'));
}

std::string chosenOption(const QComboBox* choice) {
    if (choice->currentIndex() < 0) return {};
    const std::string data = choice->currentData().toByteArray().toStdString();
    const auto at = data.find('\n');
    return at == std::string::npos ? std::string() : data.substr(at + 1);
}
}  // namespace

void CataloguePage::loadStockItemChoices() {
    // Every refresh (an item added, an attribute saved, each delivering pass)
    // refills the box; the seller's choice must survive it, or the next import
    // would file the cards under no item while the list still shows them.
    const bool hadChoice = m_itemChoice->currentIndex() >= 0;
    const QByteArray chosen = hadChoice ? m_itemChoice->currentData().toByteArray() : QByteArray();
    m_itemChoice->clear();
    if (const auto items = loadMonitoredItems(*m_context.store)) {
        for (const MonitoredItem& item : *items) {
            const std::string data = item.option.empty() ? item.name : item.name + '\n' + item.option;
            m_itemChoice->addItem(QString::fromStdString(itemLabel(item.name, item.option)),
                                  QByteArray::fromStdString(data));
        }
    }
    const int again = hadChoice ? m_itemChoice->findData(chosen) : -1;
    m_itemChoice->setCurrentIndex(again);
    // The chosen item is gone (removed or renamed): its cards are no longer
    // the list of what is chosen.
    if (hadChoice && again < 0) m_stockModel->clear();
}

void CataloguePage::loadStockList() {
    if (m_tableWatch) m_tableWatch->note(1);
    m_stockModel->loadCardsOfItem(*m_context.store, chosenStoredName(m_itemChoice), chosenOption(m_itemChoice));
}

void CataloguePage::reloadChosenStock() {
    if (m_itemChoice->currentIndex() >= 0) loadStockList();
}

void CataloguePage::importStockCards() {
    if (isImporting()) return;
    const QString text = stockBoxText();
    std::vector<StockCard> cards;
    std::vector<std::size_t> lines;
    if (text != stockPlaceholder()) {
        cards = stockCardsFromText(text.toUtf8().toStdString(), chosenStoredName(m_itemChoice), lines);
        for (StockCard& card : cards) card.option = chosenOption(m_itemChoice);
    }
    if (!cards.empty() && m_itemChoice->currentIndex() < 0) {
        // Cards under no item name are never delivered: the paste stays in the
        // box for the seller to choose the item first.
        m_context.prompts->message(this, QString::fromUtf8("失败"),
                                   QString::fromUtf8("请先在“发货宝贝”中选择这些卡密所属的宝贝，再增加入库。"),
                                   PromptIcon::Error);
        return;
    }
    // Sealed text read back from a backup is no code: the paste stays in the
    // box, the lines named.
    if (const auto sealed = sealedLookingCards(cards); !sealed.empty()) {
        m_context.prompts->message(this, QString::fromUtf8("失败"),
                                   QString::fromStdString(stockImportRefusalText(cards, lines, sealed, {})),
                                   PromptIcon::Error);
        return;
    }
    if (cards.size() >= kBackgroundImportCards) {
        startBackgroundImport(std::move(cards), std::move(lines));
        return;
    }
    // One transaction for the whole paste: all of it is stored or none.
    if (cards.empty()) {
        finishImport(true);
        return;
    }
    const StockImport result = vartelo::importStockCards(*m_context.store, cards);
    finishImport(result.outcome == StockImport::Outcome::Stored, refusalOf(result, cards, lines));
}

void CataloguePage::startBackgroundImport(std::vector<StockCard> cards, std::vector<std::size_t> lines) {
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
    m_import.start(
        [this, store, cards = std::move(cards), lines = std::move(lines)] {
            const StockImport result =
                vartelo::importStockCards(*store, cards, [this](std::size_t done, std::size_t all) {
                    // Only whole percents cross to the page, not one call per card.
                    const std::size_t percent = all == 0 ? 100 : done * 100 / all;
                    if (percent <= m_importReported.load()) return;
                    m_importReported = percent;
                    postTo(this, [this, done, all] { importProgressed(done, all); });
                });
            return std::pair(result.outcome == StockImport::Outcome::Stored, refusalOf(result, cards, lines));
        },
        [this](const std::pair<bool, QString>& outcome) { finishImport(outcome.first, outcome.second); });
}

void CataloguePage::importProgressed(std::size_t done, std::size_t total) {
    if (!m_importProgress || total == 0) return;
    m_importProgress->setValue(static_cast<int>(done * 100 / total));
}

void CataloguePage::finishImport(bool stored, const QString& refusal) {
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
        m_context.prompts->message(this, QString::fromUtf8("失败"),
                                   refusal.isEmpty() ? QString::fromUtf8("卡密入库失败！") : refusal,
                                   PromptIcon::Error);
    }
    Q_EMIT stockImportFinished(stored);
}

void CataloguePage::deleteSelectedStock() {
    std::vector<long long> seqs;
    // Rows carry their card's identity: a row removes its own card whatever
    // record number that card has come to since the list was read.
    std::vector<int> rows;
    for (const QModelIndex& index : m_stockList->selectionModel()->selectedIndexes()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        const long long seq = m_stockModel->seqOfRow(row);
        if (seq > 0) seqs.push_back(seq);
    }
    // Every card in the list is an unsold card: deleting it is asked first.
    if (!seqs.empty() &&
        !m_context.prompts->confirm(this, QString::fromUtf8("删除库存"),
                                    QString::fromUtf8("确定删除宝贝“%1”的 %2 张未发出的卡密吗？删除后无法恢复。")
                                        .arg(m_itemChoice->currentText())
                                        .arg(seqs.size()))) {
        return;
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
