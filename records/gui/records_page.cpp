#include "records/gui/records_page.h"

#include <QClipboard>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

#include "messenger/gui/custom_send_window.h"
#include "messenger/gui/manual_send.h"
#include "options/resend.h"
#include "records/gui/records_exporter.h"
#include "records/gui/records_model.h"
#include "records/gui/screen_capture.h"
#include "records/resend_text.h"
#include "store/card_seal.h"
#include "store/delivery_rows.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

constexpr int kCataloguePage = 2;

constexpr int kColumnWidths[RecordsPage::ColumnCount] = {80, 80, 80, 60, 80, 80, 60, 160};
// The marketplace's order numbers run to 19 digits; a little room for longer ones.
constexpr int kLongestOrderNumberDigits = 20;
// A column narrower than this could no longer be found to widen it again.
constexpr int kNarrowestColumn = 8;

std::vector<int> savedColumnWidths(const SettingsFile* settings) {
    if (!settings) return {};
    const QStringList parts =
        QString::fromStdString(readSetting(*settings, keys::recordsColumnWidths)).split(QLatin1Char(','));
    if (parts.size() != RecordsPage::ColumnCount) return {};
    std::vector<int> widths;
    for (const QString& part : parts) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        if (!ok || width < kNarrowestColumn || width > 4000) return {};
        widths.push_back(width);
    }
    return widths;
}

QString resendFailureText(const QString& buyer) {
    return QStringLiteral("卡密没有发到买家“%1”：没有找到与该买家的旺旺聊天窗口。请确认阿里旺旺已登录后再试。")
        .arg(buyer);
}

QString contactFailureText(const QString& buyer) {
    return QStringLiteral("没能打开与买家“%1”的旺旺聊天窗口。请确认阿里旺旺已登录后再试。").arg(buyer);
}

}  // namespace

RecordsPage::RecordsPage(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    m_model = new RecordsModel(
        [store = m_context.store](const std::vector<long long>& seqs) {
            return store ? readDeliveryRowsOfSeqs(*store, seqs) : std::nullopt;
        },
        this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("高级表格1"));
    m_grid->setModel(m_model);
    // Row 0 carries the titles as a real row, so that row i is record i and the
    // row count is the record count plus one for whoever walks the grid. The
    // view shows those titles as its header instead, which stays in view.
    QHeaderView* titles = m_grid->horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setMinimumSectionSize(kNarrowestColumn);
    titles->setHighlightSections(false);
    titles->setSectionsClickable(false);
    titles->setStretchLastSection(false);
    // The vertical header marks the rows of unfinished orders; it is shown only
    // while there are some. Rows keep one fixed height: measuring a year of rows
    // would cost more than showing them.
    QHeaderView* marks = m_grid->verticalHeader();
    marks->setSectionResizeMode(QHeaderView::Fixed);
    marks->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    marks->setFixedWidth(
        m_grid->fontMetrics().horizontalAdvance(RecordsModel::progressText(RecordsModel::Progress::NotConfirmed)) + 12);
    marks->hide();
    m_grid->setWordWrap(false);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setContextMenuPolicy(Qt::PreventContextMenu);
    m_grid->viewport()->installEventFilter(this);
    connect(m_model, &QAbstractItemModel::modelReset, this, &RecordsPage::hideTitleRow);
    hideTitleRow();

    m_widthsSaver = new QTimer(this);
    m_widthsSaver->setSingleShot(true);
    m_widthsSaver->setInterval(500);
    connect(m_widthsSaver, &QTimer::timeout, this, &RecordsPage::saveColumnWidths);
    connect(titles, &QHeaderView::sectionResized, this, [this] {
        if (!m_settingWidths) m_widthsSaver->start();
    });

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
    m_export = makeButton(QStringLiteral("导出记录"));
    quickLayout->addWidget(m_export, 2, 0, 1, 2);
    connect(m_customSend, &QPushButton::clicked, this, &RecordsPage::openCustomSend);
    m_exporter = new RecordsExporter(m_context, this);
    connect(m_export, &QPushButton::clicked, this, [this] { m_exporter->start(m_searchText); });

    m_searchBox = new QLineEdit(this);
    m_searchBox->setObjectName(QStringLiteral("记录搜索框"));
    m_searchBox->setPlaceholderText(QStringLiteral("搜索订单编号、买家旺旺、宝贝名称，或完整卡号（Esc 显示全部）"));
    m_searchBox->setClearButtonEnabled(true);
    m_searchBox->installEventFilter(this);
    // Typing searches once the seller pauses: a search reads the whole table.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(300);
    connect(m_searchTimer, &QTimer::timeout, this, &RecordsPage::search);
    connect(m_searchBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.trimmed().isEmpty()) {
            search();
        } else {
            m_searchTimer->start();
        }
    });
    connect(m_searchBox, &QLineEdit::returnPressed, this, &RecordsPage::search);

    auto* side = new QVBoxLayout;
    side->addWidget(noticeBox);
    side->addWidget(quickBox);
    side->addStretch(1);
    auto* records = new QVBoxLayout;
    records->addWidget(m_searchBox);
    records->addWidget(m_grid, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(records, 1);
    layout->addLayout(side);

    buildMenu();
    setUpGrid();
}

RecordsPage::~RecordsPage() {
    // A drag that ended just before the window closed is still kept.
    if (m_widthsSaver->isActive()) saveColumnWidths();
}

void RecordsPage::setUpGrid() {
    std::vector<int> widths = savedColumnWidths(m_context.settings);
    if (widths.empty()) {
        widths.assign(std::begin(kColumnWidths), std::end(kColumnWidths));
        // Order numbers are read and compared whole: the column is as wide as
        // the longest the marketplace gives, at the grid's font.
        widths[OrderNumberColumn] = std::max(widths[OrderNumberColumn], orderNumberColumnWidth());
    }
    applyColumnWidths(widths);
}

int RecordsPage::orderNumberColumnWidth() const {
    const QFontMetrics metrics(m_grid->font());
    return metrics.horizontalAdvance(QString(kLongestOrderNumberDigits, QLatin1Char('8'))) +
           2 * metrics.averageCharWidth() + 8;
}

void RecordsPage::applyColumnWidths(const std::vector<int>& widths) {
    m_settingWidths = true;
    for (int column = 0; column < ColumnCount && column < static_cast<int>(widths.size()); ++column) {
        m_grid->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    }
    m_settingWidths = false;
}

void RecordsPage::saveColumnWidths() {
    m_widthsSaver->stop();
    if (!m_context.settings) return;
    QStringList widths;
    for (int column = 0; column < ColumnCount; ++column) widths << QString::number(m_grid->columnWidth(column));
    writeSetting(*m_context.settings, keys::recordsColumnWidths, widths.join(QLatin1Char(',')).toStdString());
}

void RecordsPage::hideTitleRow() {
    m_grid->setRowHidden(0, true);
}

namespace {

// Every record's seq: from the table's span alone while no record in between
// went away, else read one by one.
std::optional<SeqList> readRecordSeqs(RecordTableStore& store) {
    const auto span = readDeliverySeqSpan(store);
    if (!span) return std::nullopt;
    if (span->count == 0) return SeqList();
    if (span->last - span->first + 1 == span->count) {
        return SeqList::run(span->first, static_cast<std::size_t>(span->count));
    }
    auto all = readDeliverySeqsAfter(store, 0);
    if (!all) return std::nullopt;
    return SeqList::of(std::move(all->seqs));
}

}  // namespace

void RecordsPage::loadDeliveryRecords() {
    if (!m_context.store) return;
    RecordTableStore& store = *m_context.store;
    const long long lastSeq = m_model->lastSeq();
    if (lastSeq > 0) {
        auto read = readDeliverySeqsAfter(store, lastSeq);
        if (!read) return;  // the grid keeps what it showed
        // The last record is compared whole when it was read; its seq alone
        // otherwise, which is never reused.
        const PackedDeliveryRow* last = m_model->cachedLastRow();
        const bool shownStillThere =
            read->total == m_model->recordCount() + static_cast<long long>(read->seqs.size()) && read->anchor &&
            (!last || (read->anchor->text == last->text && read->anchor->ends == last->ends));
        if (shownStillThere) {
            // Seqs only grow: the seqs behind the last one shown are the new records.
            const bool searching = m_model->searching() && !read->seqs.empty();
            m_model->appendSeqs(read->seqs);
            if (searching) {
                m_model->appendMatches(matchesAfter(m_searchText, lastSeq).value_or(std::vector<long long>{}));
            }
            loadProgress();
            return;
        }
    }
    // Nothing shown yet, or records went away (or the file was replaced): row
    // i must be record i again, so every seq is read anew.
    auto all = readRecordSeqs(store);
    if (!all) return;  // the grid keeps what it showed
    if (lastSeq > 0 || !all->empty()) {
        // Rows keep their record numbers across reloads, so the cursor stays on
        // the same row number unless that row is gone.
        const QModelIndex cursor = m_grid->currentIndex();
        const int cursorRow = cursor.row();
        const int cursorColumn = cursor.column();
        m_model->replaceSeqs(std::move(*all));
        // A search that cannot be read again shows no rows rather than stale ones.
        if (!m_searchText.isEmpty()) {
            m_model->setMatches(matchesAfter(m_searchText, 0).value_or(std::vector<long long>{}));
        }
        if (cursorRow >= 1 && cursorRow < m_model->rowCount() && cursorColumn >= 0) {
            m_grid->setCurrentIndex(m_model->index(cursorRow, cursorColumn));
        }
    }
    loadProgress();
}

std::optional<std::vector<long long>> RecordsPage::matchesAfter(const QString& text, long long afterSeq) const {
    auto found = findDeliveryRowSeqs(*m_context.store, text.toStdString());
    if (!found) return std::nullopt;
    // Records added after the grid's last load come with its next one.
    const long long last = m_model->lastSeq();
    std::erase_if(*found, [afterSeq, last](long long seq) { return seq <= afterSeq || seq > last; });
    return found;
}

void RecordsPage::search() {
    m_searchTimer->stop();
    const QString text = m_searchBox->text().trimmed();
    if (text == m_searchText) return;
    if (text.isEmpty()) {
        m_searchText.clear();
        m_model->setMatches(std::nullopt);
        return;
    }
    if (!m_context.store) return;
    auto matches = matchesAfter(text, 0);
    if (!matches) return;  // an unreadable table leaves the rows shown as they were
    m_searchText = text;
    m_model->setMatches(std::move(matches));
}

void RecordsPage::loadProgress() {
    const auto unfinished = loadUnfinishedDeliveries(*m_context.store);
    if (!unfinished) return;  // the marks stay as they were
    RecordsModel::ProgressByRow progress;
    for (const UnfinishedDelivery& delivery : *unfinished) {
        const RecordsModel::Progress p = delivery.state == DeliveryState::Sent ? RecordsModel::Progress::NotConfirmed
                                         : delivery.state == DeliveryState::Sending ? RecordsModel::Progress::MaybeSent
                                                                                    : RecordsModel::Progress::NotSent;
        // A sub-order's own records carry their row identity: the other
        // sub-orders of the same order number keep their own marks.
        for (const DeliveryRecord& record : delivery.records) {
            if (record.seq > 0) {
                progress.bySeq[record.seq] = p;
            } else {
                progress.byOrder[RecordsModel::orderKey(record.orderNumber, record.buyerNick)] = p;
            }
        }
    }
    m_model->setProgress(std::move(progress));
    m_grid->verticalHeader()->setVisible(m_model->hasUnfinished());
}

QTableView* RecordsPage::grid() const {
    return m_grid;
}

int RecordsPage::gridRowCount() const {
    return 1 + m_model->recordCount();
}

QString RecordsPage::gridText(int row, int column) const {
    return m_model->recordText(row, column);
}

QString RecordsPage::progressText(int row) const {
    return RecordsModel::progressText(m_model->progressOfRow(row));
}

int RecordsPage::currentDataRow() const {
    const int row = m_grid->currentIndex().row();
    if (row < 1 || row >= m_model->rowCount()) return -1;
    return row;
}

QString RecordsPage::cellText(int row, int column) const {
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= ColumnCount) return {};
    return m_model->data(m_model->index(row, column)).toString();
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

    // The first line says which record the entries act on: the cursor row,
    // which a right-click does not move.
    m_menuTarget = m_menu->addAction(QString());
    m_menuTarget->setObjectName(QStringLiteral("当前记录"));
    m_menuTarget->setEnabled(false);
    m_menu->addSeparator();
    connect(m_menu, &QMenu::aboutToShow, this, &RecordsPage::nameMenuTarget);
    nameMenuTarget();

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

QString RecordsPage::menuTargetText() const {
    const int row = currentDataRow();
    if (row < 0) return QStringLiteral("未选中记录：请先单击表格中的一行");
    return QStringLiteral("订单 %1　买家 %2").arg(cellText(row, OrderNumberColumn), cellText(row, BuyerNickColumn));
}

void RecordsPage::nameMenuTarget() {
    m_menuTarget->setText(menuTargetText());
}

bool RecordsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_searchBox) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_searchBox->clear();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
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
    const int row = currentDataRow();
    if (row < 0) return;
    // An empty text makes the bridge open the chat and leave its input box empty.
    sendToRowBuyer(QStringLiteral("联系买家"), std::string(), contactFailureText(cellText(row, BuyerNickColumn)));
}

void RecordsPage::resendCards() {
    const int row = currentDataRow();
    if (row < 0) return;
    // A card whose sealed value failed to open is never handed to a buyer.
    const QString unreadable = QString::fromUtf8(kUnreadableCardText);
    if (cellText(row, CardNumberColumn) == unreadable || cellText(row, CardSecretColumn) == unreadable) {
        if (m_context.prompts)
            m_context.prompts->message(this, QStringLiteral("旺旺重发"),
                                       QStringLiteral("这条记录的卡号或卡密无法解密（被改动或已损坏），不能重发。"),
                                       PromptIcon::Error);
        return;
    }
    const std::string orderNumber = cellText(row, OrderNumberColumn).toStdString();
    const std::string buyerNick = cellText(row, BuyerNickColumn).toStdString();
    RecordTableStore* store = m_context.store;
    QPointer<RecordsPage> self(this);
    ResendRow resend;
    resend.itemName = cellText(row, ItemNameColumn).toStdString();
    resend.orderNumber = orderNumber;
    resend.buyerNick = buyerNick;
    resend.quantity = cellText(row, QuantityColumn).toInt();
    resend.cardNumber = cellText(row, CardNumberColumn).toStdString();
    resend.cardSecret = cellText(row, CardSecretColumn).toStdString();
    // An item with its own text sends it again; the others the resend text.
    std::optional<std::string> text;
    if (store) text = templatedResendText(*store, resend);
    if (!text) text = buildResendText(resend.itemName, resend.cardNumber, resend.cardSecret);
    const bool sent =
        sendToRowBuyer(QStringLiteral("旺旺重发"), *text, resendFailureText(cellText(row, BuyerNickColumn)));
    if (!sent || !store) return;
    // The resend reached the buyer: it is the order's send, and the next pass
    // confirms the order instead of leaving it unsent.
    noteResentByHand(*store, orderNumber, buyerNick);
    if (self) self->loadProgress();
}

bool RecordsPage::sendToRowBuyer(const QString& action, const std::string& text, const QString& failureText) {
    const int row = currentDataRow();
    if (row < 0) return false;
    // The program-wide objects outlive this page, which the bridge's waits may
    // see replaced; nothing of the page is touched once the send has started.
    AppContext& context = m_context;
    QPointer<QWidget> parent(window());
    const std::string buyer = cellText(row, BuyerNickColumn).toStdString();

    QPointer<RecordsPage> self(this);
    const bool sent = sendByHand(context, action, buyer, text, [self](const QString& answer) {
        if (self) Q_EMIT self->operationReported(answer);
    });
    if (!sent && context.prompts) {
        context.prompts->message(parent.data(), QStringLiteral("发送失败"), failureText, PromptIcon::Error);
    }
    return sent;
}

void RecordsPage::openCustomSend() {
    // Parented to the main window: should that window go while the dialog is
    // up, the dialog goes with it and exec returns.
    QPointer<CustomSendWindow> dialog = new CustomSendWindow(m_context, window());
    QPointer<RecordsPage> self(this);
    dialog->setOperationReport([self](const QString& answer) {
        if (self) Q_EMIT self->operationReported(answer);
    });
    dialog->exec();
    delete dialog.data();
}

}  // namespace vartelo
