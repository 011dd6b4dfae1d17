// The records page driven offscreen: the grid against a real 已发卡密.edb in a
// temp data directory, the popup menu's entries found by name, sends through a
// real MessengerBridge over a recording window system.

#include "records/gui/records_page.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <chrono>
#include <fstream>

#include "health/event_log.h"
#include "health/health_monitor.h"
#include "messenger/gui/custom_send_window.h"
#include "records_test_support.h"

using namespace vartelo;
using vartelo::test::Fixture;
using vartelo::test::makeRecord;

namespace {

// Reads the display text straight from the grid's model rather than from what is painted, so
// hidden rows such as the title row at 0 can be read like any other row.
QString cell(const QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

// Collects one row's texts in column order, giving a list that compares directly with expectedRow
// or with a literal list of titles.
QStringList rowTexts(const QTableView* grid, int row) {
    QStringList texts;
    for (int column = 0; column < grid->model()->columnCount(); ++column) texts << cell(grid, row, column);
    return texts;
}

// Snapshots the whole grid, title row included, as one '|'-joined string per row. Two snapshots
// differ if any cell text or the row count changed, which is how the tests show that a failed or
// empty action left the grid as it was.
QStringList allRows(const QTableView* grid) {
    QStringList rows;
    for (int row = 0; row < grid->model()->rowCount(); ++row) rows << rowTexts(grid, row).join(QLatin1Char('|'));
    return rows;
}

// Moves the current index without any mouse event. The menu entries act on the current row, so
// each test picks its target row this way before triggering an entry.
void setCurrentCell(QTableView* grid, int row, int column) {
    grid->setCurrentIndex(grid->model()->index(row, column));
}

// The messenger client is running but no chat window ever turns up.
class NoChatWindows final : public WindowSystem {
public:
    // A handle of 0 is what the bridge gets for every chat window it looks for. It keeps searching
    // until its search bound runs out, and the send then fails.
    WindowHandle findWindow(const std::string&, const std::string&) override { return 0; }
    std::vector<WindowHandle> children(WindowHandle) override { return {}; }
    bool setText(WindowHandle, const std::string&) override { return false; }
    bool postEnter(WindowHandle) override { return false; }
    // The launch itself reports success, so the only failure the bridge can meet is that no chat
    // window ever appears.
    bool runAndWait(const std::string&, const std::vector<std::string>&, std::chrono::milliseconds) override {
        return true;
    }
};

// Passes every call on, noting the override cursor's shape at each (-1: none).
class CursorWatchingWindows final : public WindowSystem {
public:
    // Keeps a reference to the wrapped window system, so the inner object must outlive this one.
    // In the tests both are locals of the same test function.
    explicit CursorWatchingWindows(WindowSystem& inner) : m_inner(inner) {}
    // The cursor is noted before forwarding, so each entry shows the cursor as it was while the
    // page was waiting on this call.
    WindowHandle findWindow(const std::string& c, const std::string& t) override {
        note();
        return m_inner.findWindow(c, t);
    }
    // children and postEnter are forwarded without a note. Only lookups, text setting, launches
    // and the bridge's pauses add entries to cursors.
    std::vector<WindowHandle> children(WindowHandle w) override { return m_inner.children(w); }
    bool setText(WindowHandle w, const std::string& text) override {
        note();
        return m_inner.setText(w, text);
    }
    bool postEnter(WindowHandle w) override { return m_inner.postEnter(w); }
    bool runAndWait(const std::string& p, const std::vector<std::string>& a, std::chrono::milliseconds t) override {
        note();
        return m_inner.runAndWait(p, a, t);
    }
    // Records the current override cursor's shape, or -1 when there is none. Any call made outside
    // a busy cursor therefore shows up as -1 and fails the comparison with Qt::WaitCursor.
    void note() {
        const QCursor* c = QGuiApplication::overrideCursor();
        cursors << (c ? int(c->shape()) : -1);
    }
    // Holds one shape per noted call, in call order. The test reads this list after the send has
    // finished.
    QList<int> cursors;

private:
    WindowSystem& m_inner;
};

// Builds the eight cells in the grid's column order from a record, with the quantity written as
// plain decimal text. For example, a quantity of 1 becomes "1".
QStringList expectedRow(const DeliveryRecord& r) {
    return {QString::fromStdString(r.itemName),   QString::fromStdString(r.orderNumber),
            QString::fromStdString(r.buyerNick),  QString::number(r.quantity),
            QString::fromStdString(r.cardNumber), QString::fromStdString(r.cardSecret),
            QString::fromStdString(r.note),       QString::fromStdString(r.deliveredAt)};
}

// findChild searches recursively, so entries inside the copy and capture submenus are found too,
// and the menu never has to be shown. The result is null if no action has that object name.
QAction* entry(RecordsPage& page, const char* name) {
    return page.popupMenu()->findChild<QAction*>(QString::fromUtf8(name));
}

}  // namespace

// Qt Test calls init before each test slot and cleanup after it, so every test starts with a fresh
// data directory and a fresh page.
class RecordsPageTest : public QObject {
    Q_OBJECT

private:
    // Owns the temp data directory, the store, the settings and the recording window system. The
    // page is built from f->context, so f must outlive page.
    std::unique_ptr<Fixture> f;
    std::unique_ptr<RecordsPage> page;

    // Records makeRecord(n) for n from first to first + count - 1. For example, addRecords(2, 4)
    // stores records 4 and 5. A failed write marks the test failed, but QVERIFY here returns only
    // from this helper.
    void addRecords(int count, int first = 1) {
        for (int n = first; n < first + count; ++n) QVERIFY(recordDelivery(*f->store, makeRecord(n)));
    }
    QTableView* grid() { return page->grid(); }
    int rowCount() { return grid()->model()->rowCount(); }
    int currentRow() { return grid()->currentIndex().row(); }
    // Gives the centre of a cell in viewport coordinates, which is what the mouse events sent to
    // grid()->viewport() expect.
    QPoint cellCentre(int row, int column) { return grid()->visualRect(grid()->model()->index(row, column)).center(); }

    // Column 1 has no fixed default width; its width must hold a 19-digit order number plus 8
    // pixels. The tests check this wherever the width lists put 0 for that column.
    bool wholeOrderNumberFits() {
        return grid()->columnWidth(1) >=
               grid()->fontMetrics().horizontalAdvance(QStringLiteral("3021987654321098765")) + 8;
    }

private Q_SLOTS:
    // The clipboard is cleared so that text copied by an earlier test cannot satisfy a later
    // clipboard comparison.
    void init() {
        f = std::make_unique<Fixture>();
        page = std::make_unique<RecordsPage>(f->context);
        page->resize(800, 480);
        QGuiApplication::clipboard()->clear();
    }
    // The page goes first because it was built from the fixture's context. It holds onto that
    // context, and destroying the page is also what stores its column widths.
    void cleanup() {
        page.reset();
        f.reset();
    }

    // Before any load, setUpGrid alone leaves one row, the title row, whose cells hold the eight
    // column titles.
    void gridIsFoundByNameAndHasTitlesAndWidths() {
        QCOMPARE(page->findChild<QTableView*>(QStringLiteral("高级表格1")), grid());
        page->setUpGrid();
        QCOMPARE(grid()->model()->columnCount(), 8);
        QCOMPARE(rowCount(), 1);
        QCOMPARE(rowTexts(grid(), 0),
                 (QStringList{QStringLiteral("宝贝名称"), QStringLiteral("订单编号"), QStringLiteral("买家旺旺"),
                              QStringLiteral("购买数量"), QStringLiteral("已发卡号"), QStringLiteral("已发卡密"),
                              QStringLiteral("已发备注"), QStringLiteral("发货时间")}));
        // The 0 for column 1 is a placeholder: that column is skipped here and checked against
        // wholeOrderNumberFits instead.
        const int widths[] = {80, 0, 80, 60, 80, 80, 60, 160};
        for (int column = 0; column < 8; ++column) {
            if (column == 1) continue;
            QCOMPARE(grid()->columnWidth(column), widths[column]);
        }
        QVERIFY(wholeOrderNumberFits());
    }

    // The 订单编号 column shows the marketplace's 19-digit order numbers whole.
    void orderNumbersShowWhole() {
        // The record goes in before setUpGrid, so the order number is present when the column is
        // laid out and the page is shown.
        DeliveryRecord record = makeRecord(1);
        record.orderNumber = "3021987654321098765";
        QVERIFY(recordDelivery(*f->store, record));
        page->setUpGrid();
        page->loadDeliveryRecords();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Row 1 is the first data row, because row 0 holds the titles.
        const QModelIndex index = grid()->model()->index(1, 1);
        QCOMPARE(index.data().toString(), QStringLiteral("3021987654321098765"));
        // The needed width adds the style's horizontal focus-frame margin plus one on each side of
        // the text. For example, with a 4-pixel margin the number needs its own advance plus 10.
        const int needed = grid()->fontMetrics().horizontalAdvance(index.data().toString()) +
                           2 * (grid()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid()) + 1);
        QVERIFY2(grid()->columnWidth(1) >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(grid()->columnWidth(1)).arg(needed)));
    }

    void emptyTableLeavesTheTitleRowOnly() {
        addRecords(2);
        page->loadDeliveryRecords();
        // Two records plus the title row give 3 rows.
        QCOMPARE(rowCount(), 3);
        // Emptied behind the grid's back: the next reload mirrors it.
        {
            // The block ends use's lifetime before the page reloads, so the reload reads the table
            // only after both deletions have been purged.
            auto use = f->store->openTable(tables::deliveredCards());
            QVERIFY(use.ok());
            QVERIFY(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "商品1")));
            QVERIFY(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "商品2")));
            QVERIFY(use.purgeDeleted());
        }
        page->loadDeliveryRecords();
        // Only the title row is left, and it still holds the titles.
        QCOMPARE(rowCount(), 1);
        QCOMPARE(cell(grid(), 0, 0), QStringLiteral("宝贝名称"));
    }

    // Loading twice in a row must not repeat the rows: the result is the title row plus 3 data
    // rows, not 7 rows.
    void rowsMirrorTheTableOnceAcrossReloads() {
        addRecords(3);
        page->loadDeliveryRecords();
        page->loadDeliveryRecords();
        QCOMPARE(rowCount(), 4);
        for (int i = 1; i <= 3; ++i) {
            const DeliveryRecord r = makeRecord(i);
            QCOMPARE(rowTexts(grid(), i),
                     (QStringList{QString::fromStdString(r.itemName), QString::fromStdString(r.orderNumber),
                                  QString::fromStdString(r.buyerNick), QString::number(r.quantity),
                                  QString::fromStdString(r.cardNumber), QString::fromStdString(r.cardSecret),
                                  QString::fromStdString(r.note), QString::fromStdString(r.deliveredAt)}));
        }
        // Record 4 is appended and shows up as row 4, after the three rows that were already
        // loaded.
        addRecords(1, 4);
        page->loadDeliveryRecords();
        QCOMPARE(rowCount(), 5);
        QCOMPARE(cell(grid(), 4, 1), QStringLiteral("O-1004"));
    }

    void anUnreadableTableKeepsTheGrid_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("a directory in its place") << QStringLiteral("directory");
    }
    // The table file is replaced by damage before the reload. The reload must keep every row
    // already shown instead of clearing the grid.
    void anUnreadableTableKeepsTheGrid() {
        QFETCH(QString, damage);
        addRecords(2);
        page->loadDeliveryRecords();
        const QStringList before = allRows(grid());
        QCOMPARE(before.size(), 3);

        const auto table = f->deliveredTable();
        // The file is removed first so that either kind of damage can take its path. The garbage
        // case writes 4096 copies of one byte in its place.
        std::filesystem::remove(table);
        if (damage == QStringLiteral("garbage")) {
            std::ofstream(table, std::ios::binary) << std::string(4096, '\x5a');
        } else {
            std::filesystem::create_directory(table);
        }
        page->loadDeliveryRecords();
        QCOMPARE(allRows(grid()), before);
    }

    // The spies watch the model from the second load on. A load with no new records must emit
    // neither a reset nor an insert.
    void aPassAddsOnlyItsNewRows() {
        addRecords(3);
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 2, 1);
        QAbstractItemModel* model = grid()->model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

        page->loadDeliveryRecords();  // nothing new: nothing changes
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 0);

        addRecords(2, 4);
        page->loadDeliveryRecords();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 1);
        // The rowsInserted arguments are parent, first and last. Two new records after rows 1..3
        // arrive as one insertion covering rows 4 and 5.
        QCOMPARE(inserted.at(0).at(1).toInt(), 4);
        QCOMPARE(inserted.at(0).at(2).toInt(), 5);
        QCOMPARE(rowCount(), 6);
        for (int i = 1; i <= 5; ++i) QCOMPARE(rowTexts(grid(), i), expectedRow(makeRecord(i)));
        // An insertion that only appends rows leaves the current row where it was.
        QCOMPARE(currentRow(), 2);
    }

    void newRowsBehindAGapAreAddedAsTheyAre() {
        // Seqs 1..3 shown; 4 and 5 recorded and 4 taken away again before the
        // next load: 5 follows 3.
        addRecords(3);
        page->loadDeliveryRecords();
        addRecords(2, 4);
        {
            auto use = f->store->openTable(tables::deliveredCards());
            QVERIFY(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "商品4")));
            QVERIFY(use.purgeDeleted());
        }
        // The gap left by the purged record 4 must not trigger a full reset; record 5 is appended
        // right after row 3.
        QSignalSpy resets(grid()->model(), &QAbstractItemModel::modelReset);
        page->loadDeliveryRecords();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(rowCount(), 5);
        for (int n : {1, 2, 3}) QCOMPARE(rowTexts(grid(), n), expectedRow(makeRecord(n)));
        QCOMPARE(rowTexts(grid(), 4), expectedRow(makeRecord(5)));
        addRecords(1, 6);
        page->loadDeliveryRecords();
        QCOMPARE(rowTexts(grid(), 5), expectedRow(makeRecord(6)));
        // gridText reads row 4, column 0 as 商品5, the same text the model holds for record 5.
        QCOMPARE(page->gridText(4, 0), QStringLiteral("商品5"));
    }

    void goneOrReplacedRecordsReloadEveryRow_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("a record removed") << QStringLiteral("removed");
        QTest::newRow("the file replaced by a longer one") << QStringLiteral("replaced");
        QTest::newRow("a record changed behind the grid") << QStringLiteral("changed");
    }
    // Each change makes the rows already shown stale, so the reload must rebuild every row rather
    // than append after the last one shown.
    void goneOrReplacedRecordsReloadEveryRow() {
        QFETCH(QString, change);
        addRecords(3);
        page->loadDeliveryRecords();
        std::vector<DeliveryRecord> expected;
        if (change == QStringLiteral("removed")) {
            auto use = f->store->openTable(tables::deliveredCards());
            QVERIFY(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "商品2")));
            QVERIFY(use.purgeDeleted());
            expected = {makeRecord(1), makeRecord(3)};
        } else if (change == QStringLiteral("replaced")) {
            // Seqs start again at 1 in a new file: rows behind the last one
            // shown are not simply the new records.
            std::filesystem::remove(f->deliveredTable());
            for (int n = 11; n <= 15; ++n) {
                QVERIFY(recordDelivery(*f->store, makeRecord(n)));
                expected.push_back(makeRecord(n));
            }
        } else {
            auto use = f->store->openTable(tables::deliveredCards());
            QVERIFY(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "商品3")));
            QVERIFY(use.purgeDeleted());
            QVERIFY(recordDelivery(*f->store, makeRecord(9)));
            // Record 3 is purged and record 9 recorded after it, so the table now holds records 1,
            // 2 and 9 in that order.
            expected = {makeRecord(1), makeRecord(2), makeRecord(9)};
        }
        page->loadDeliveryRecords();
        // Title row plus the expected records. For example, "removed" leaves records 1 and 3, so 3
        // rows; "replaced" gives records 11..15, so 6 rows.
        QCOMPARE(rowCount(), 1 + static_cast<int>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(rowTexts(grid(), static_cast<int>(i) + 1), expectedRow(expected[i]));
        }
    }

    void titlesStayInViewAndCellsTellTheirWholeText() {
        DeliveryRecord r = makeRecord(1);
        r.orderNumber = "2026121312345";
        r.itemName = "王者荣耀点券 1000 点 直充 官方正品";
        QVERIFY(recordDelivery(*f->store, r));
        // Forty data rows in all, more than fit in the 480-pixel page, so the grid has to scroll.
        addRecords(39, 2);
        page->loadDeliveryRecords();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));

        QHeaderView* header = grid()->horizontalHeader();
        QVERIFY(header->isVisible());
        // The title row stays in the model but is hidden; its texts serve as the horizontal
        // header's labels.
        QVERIFY(grid()->isRowHidden(0));
        for (int column = 0; column < 8; ++column) {
            QCOMPARE(grid()->model()->headerData(column, Qt::Horizontal).toString(), cell(grid(), 0, column));
        }
        grid()->scrollToBottom();
        QVERIFY(header->isVisible());
        // After scrolling, the row at the viewport's bottom edge is past row 30, so the grid
        // really scrolled and the header is still shown.
        QVERIFY(grid()->rowAt(grid()->viewport()->height() - 2) > 30);

        // The tooltip of these cells carries the same text as the display role, so a cell too
        // narrow for its text can still show all of it.
        for (int column : {0, 1, 7}) {
            const QModelIndex index = grid()->model()->index(1, column);
            QCOMPARE(index.data(Qt::ToolTipRole).toString(), index.data().toString());
        }
        QCOMPARE(cell(grid(), 1, 1), QStringLiteral("2026121312345"));
    }

    void columnWidthsTheSellerSetComeBack_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<int>>("widths");
        // These are the default widths. Each malformed stored value below must bring them back: a
        // list that is too short, text that is not numbers, or a column stored as 0.
        const QList<int> described{80, 0, 80, 60, 80, 80, 60, 160};
        QTest::newRow("widened by hand") << QString() << QList<int>{80, 150, 80, 60, 80, 80, 60, 240};
        QTest::newRow("stored text cut short") << QStringLiteral("80,150") << described;
        QTest::newRow("stored text not numbers") << QStringLiteral("a,b,c,d,e,f,g,h") << described;
        QTest::newRow("a column stored as nothing") << QStringLiteral("80,0,80,60,80,80,60,160") << described;
    }
    void columnWidthsTheSellerSetComeBack() {
        QFETCH(QString, stored);
        QFETCH(QList<int>, widths);
        // An empty stored value marks the case where this run sets the widths by hand. Destroying
        // the page writes them to the settings, as readSetting shows right after the reset.
        if (stored.isEmpty()) {
            // The seller drags two column edges; the page goes with its window.
            grid()->horizontalHeader()->resizeSection(1, 150);
            grid()->horizontalHeader()->resizeSection(7, 240);
            page.reset();
            QCOMPARE(readSetting(*f->settings, keys::recordsColumnWidths), std::string("80,150,80,60,80,80,60,240"));
        } else {
            QVERIFY(writeSetting(*f->settings, keys::recordsColumnWidths, stored.toStdString()));
            page.reset();
        }
        // A new page over the same context reads the stored widths back when setUpGrid runs.
        page = std::make_unique<RecordsPage>(f->context);
        page->setUpGrid();
        for (int column = 0; column < 8; ++column) {
            // 0: the default, wide enough for a whole order number.
            if (widths[column] == 0) {
                QVERIFY(wholeOrderNumberFits());
            } else {
                QCOMPARE(grid()->columnWidth(column), widths[column]);
            }
        }
    }

    // SendFailed and Recorded are both marked 未发送, Sent is marked 未确认发货, and Confirmed gets no
    // mark.
    void unfinishedOrdersAreMarked() {
        addRecords(4);
        QVERIFY(setDeliveryState(*f->store, "O-1001", DeliveryState::SendFailed));
        QVERIFY(setDeliveryState(*f->store, "O-1002", DeliveryState::Sent));
        QVERIFY(setDeliveryState(*f->store, "O-1003", DeliveryState::Recorded));
        QVERIFY(setDeliveryState(*f->store, "O-1004", DeliveryState::Confirmed));
        page->loadDeliveryRecords();

        const QStringList marks{QStringLiteral("未发送"), QStringLiteral("未确认发货"), QStringLiteral("未发送"),
                                QString()};
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(page->progressText(row), marks[row - 1]);
            // The mark appears in two places: in the vertical header, and as a background colour
            // on the row's column-2 cell. A row without a mark has neither.
            QCOMPARE(grid()->model()->headerData(row, Qt::Vertical).toString(), marks[row - 1]);
            const bool coloured = grid()->model()->index(row, 2).data(Qt::BackgroundRole).isValid();
            QCOMPARE(coloured, !marks[row - 1].isEmpty());
        }
        // The vertical header is shown while any row carries a mark.
        QVERIFY(!grid()->verticalHeader()->isHidden());
        // The cells themselves stay what the table holds.
        QCOMPARE(rowTexts(grid(), 1), expectedRow(makeRecord(1)));

        for (const char* order : {"O-1001", "O-1002", "O-1003"}) {
            QVERIFY(setDeliveryState(*f->store, order, DeliveryState::Confirmed));
        }
        // Once every order is Confirmed, no row has a mark, and the reload hides the vertical
        // header again.
        page->loadDeliveryRecords();
        for (int row = 1; row <= 4; ++row) QCOMPARE(page->progressText(row), QString());
        QVERIFY(grid()->verticalHeader()->isHidden());
    }

    void eachSubOrderOfACartIsMarkedOnItsOwn() {
        // Two cards of the same item are stocked, so each sub-order of O-7 can take one of them.
        QVERIFY(addStockCards(*f->store, {{"点卡", "N-a", "S-a"}, {"点卡", "N-b", "S-b"}}));
        std::vector<StockCard> cards;
        for (const char* id : {"sub-a", "sub-b"}) {
            // Both sub-orders share order number O-7 and differ only in their sub-order id. Each
            // call records one row and takes one card.
            QCOMPARE(takeAndRecord(*f->store, OrderToRecord{"点卡", "O-7", "买家7", 1, id}, "2026年12月13日", cards),
                     TakeResult::Done);
        }
        // The state is set per sub-order id, so one row of O-7 can be finished while the other is
        // not.
        QVERIFY(setDeliveryState(*f->store, "O-7", "sub-a", DeliveryState::Confirmed));
        QVERIFY(setDeliveryState(*f->store, "O-7", "sub-b", DeliveryState::SendFailed));
        page->loadDeliveryRecords();
        QCOMPARE(rowCount(), 3);
        QCOMPARE(page->progressText(1), QString());
        QCOMPARE(page->progressText(2), QStringLiteral("未发送"));
        // Row 2 is sub-b's record, whose card secret is S-b.
        QCOMPARE(cell(grid(), 2, 5), QStringLiteral("S-b"));
    }

    void aResendThatReachedTheBuyerIsTheOrdersSend_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // Only SendFailed becomes Sent after a resend that reaches the buyer. Every other state
        // stays as it was.
        QTest::newRow("send failed") << int(DeliveryState::SendFailed) << int(DeliveryState::Sent);
        // A recorded order may be in a pass's hands right now: the pass sends it.
        QTest::newRow("recorded, never sent") << int(DeliveryState::Recorded) << int(DeliveryState::Recorded);
        QTest::newRow("sent, not confirmed") << int(DeliveryState::Sent) << int(DeliveryState::Sent);
        QTest::newRow("finished") << int(DeliveryState::Confirmed) << int(DeliveryState::Confirmed);
    }
    void aResendThatReachedTheBuyerIsTheOrdersSend() {
        QFETCH(int, before);
        QFETCH(int, after);
        addRecords(2);
        QVERIFY(setDeliveryState(*f->store, "O-1002", static_cast<DeliveryState>(before)));
        // O-1001 is also SendFailed but is not the current row, so the resend of row 2 must leave
        // it untouched.
        QVERIFY(setDeliveryState(*f->store, "O-1001", DeliveryState::SendFailed));
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 2, 0);

        entry(*page, "旺旺重发")->trigger();

        // The recording window system saw exactly one text set, and no prompt was shown.
        QCOMPARE(f->windows.texts.size(), std::size_t(1));
        QVERIFY(f->prompts.shown.empty());
        QCOMPARE(deliveryStateOf(*f->store, "O-1002"), std::optional(static_cast<DeliveryState>(after)));
        QCOMPARE(deliveryStateOf(*f->store, "O-1001"), std::optional(DeliveryState::SendFailed));
        const DeliveryState now = static_cast<DeliveryState>(after);
        // After the state change the row's mark follows it: 未确认发货 for Sent, 未发送 for Recorded, and
        // none for Confirmed.
        QCOMPARE(page->progressText(2), now == DeliveryState::Sent       ? QStringLiteral("未确认发货")
                                        : now == DeliveryState::Recorded ? QStringLiteral("未发送")
                                                                         : QString());
    }

    void manualSendsThatReachNobodySaySo_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("旺旺重发") << QStringLiteral("旺旺重发");
        QTest::newRow("联系买家") << QStringLiteral("联系买家");
    }
    void manualSendsThatReachNobodySaySo() {
        QFETCH(QString, name);
        NoChatWindows nothing;
        // The bridge runs over NoChatWindows with a pause function that returns at once.
        MessengerBridge bridge([] { return std::string("/opt/aliim/AliIM"); }, nothing,
                               [](std::chrono::milliseconds) {});
        // A 30 ms search bound and a 5 ms retry pause make the failing search end quickly.
        bridge.setSearchBound(std::chrono::milliseconds(30));
        bridge.setRetryPause(std::chrono::milliseconds(5));
        f->context.bridge = &bridge;
        addRecords(2);
        QVERIFY(setDeliveryState(*f->store, "O-1002", DeliveryState::SendFailed));
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 2, 0);

        page->popupMenu()->findChild<QAction*>(name)->trigger();

        // A failed send shows exactly one error prompt titled 发送失败 that names the row's buyer. The
        // order keeps its SendFailed state and its 未发送 mark.
        QCOMPARE(f->prompts.shown.size(), std::size_t(1));
        QCOMPARE(f->prompts.shown[0].title, QStringLiteral("发送失败"));
        QVERIFY(f->prompts.shown[0].text.contains(QStringLiteral("买家2")));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::Error);
        QCOMPARE(deliveryStateOf(*f->store, "O-1002"), std::optional(DeliveryState::SendFailed));
        QCOMPARE(page->progressText(2), QStringLiteral("未发送"));
    }

    // Every send by hand answers in pane 3, waits under a busy cursor and is
    // logged by who it went to, never by what.
    void manualSendsAnswerInPaneThreeAndTheLog_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reaches");
        QTest::newRow("旺旺重发 sent") << QStringLiteral("旺旺重发") << true;
        QTest::newRow("联系买家 sent") << QStringLiteral("联系买家") << true;
        QTest::newRow("旺旺重发 failed") << QStringLiteral("旺旺重发") << false;
        QTest::newRow("联系买家 failed") << QStringLiteral("联系买家") << false;
    }
    void manualSendsAnswerInPaneThreeAndTheLog() {
        QFETCH(QString, name);
        QFETCH(bool, reaches);
        // The log and the health monitor are installed in the page's context before the send.
        EventLog log(f->dataDir / "log");
        HealthMonitor health;
        // The messenger problem is opened beforehand, so the test can see a send that reaches the
        // buyer close it.
        QVERIFY(health.begin(ProblemKind::MessengerFailing, {}, "消息发送失败"));
        f->context.eventLog = &log;
        f->context.health = &health;
        QStringList pane;
        // pane collects every text the page reports through operationReported, in order.
        connect(page.get(), &RecordsPage::operationReported, this, [&pane](const QString& text) { pane << text; });
        NoChatWindows nothing;
        // The same CursorWatchingWindows wraps either the recording window system, so the send
        // reaches the buyer, or NoChatWindows, so it fails.
        CursorWatchingWindows windows(reaches ? static_cast<WindowSystem&>(f->windows) : nothing);
        // The bridge's pause callback notes the cursor too, so the time spent waiting between
        // retries is checked for the busy cursor as well.
        MessengerBridge bridge([] { return std::string("/opt/aliim/AliIM"); }, windows,
                               [&windows](std::chrono::milliseconds) { windows.note(); });
        bridge.setSearchBound(std::chrono::milliseconds(30));
        bridge.setRetryPause(std::chrono::milliseconds(5));
        f->context.bridge = &bridge;
        addRecords(2);
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 2, 0);

        entry(*page, name.toUtf8().constData())->trigger();

        // Pane 3 gets exactly one line: 已发送给 and the buyer when the send reached them, 发送失败： and
        // the buyer when it did not.
        QCOMPARE(pane, QStringList{reaches ? QStringLiteral("已发送给 买家2") : QStringLiteral("发送失败：买家2")});
        QVERIFY(!windows.cursors.isEmpty());
        for (int shape : windows.cursors) QCOMPARE(shape, int(Qt::WaitCursor));
        // Every noted call ran under the wait cursor, and none is left once the entry has
        // returned.
        QVERIFY(!QGuiApplication::overrideCursor());
        const auto events = log.recent();
        QVERIFY(!events.empty());
        const QString line = QString::fromStdString(events.front().text);
        QVERIFY2(line.contains(name) && line.contains(QStringLiteral("买家2")), qPrintable(line));
        // The first event from log.recent() names the entry and the buyer. It contains neither the
        // card number N-2 nor the secret S-2.
        QVERIFY(!line.contains(QStringLiteral("S-2")) && !line.contains(QStringLiteral("N-2")));
        // A send that reached the buyer shows the messenger works again.
        QCOMPARE(health.isOpen(ProblemKind::MessengerFailing), !reaches);
        // The context pointers are cleared here because log and health are locals of this
        // function, while the page and the context last until cleanup.
        f->context.eventLog = nullptr;
        f->context.health = nullptr;
    }

    void menuHasItsEntriesInOrder() {
        // The menu is found by its object name.
        QMenu* menu = page->findChild<QMenu*>(QStringLiteral("菜单列表"));
        QVERIFY(menu);
        // Lists each non-separator action as objectName=text, so a renamed entry or a changed
        // label both show up.
        auto names = [](const QMenu* m) {
            QStringList list;
            for (const QAction* a : m->actions()) {
                if (!a->isSeparator()) list << a->objectName() + QLatin1Char('=') + a->text();
            }
            return list;
        };
        // The first line names the record the entries act on; it is no entry.
        QAction* target = menu->actions().at(0);
        QCOMPARE(target->objectName(), QStringLiteral("当前记录"));
        QVERIFY(!target->isEnabled());
        QVERIFY(menu->actions().at(1)->isSeparator());
        // mid(1) drops the disabled target line, which names lists first.
        QCOMPARE(names(menu).mid(1),
                 (QStringList{QStringLiteral("复制信息=复制信息"), QStringLiteral("补货卡密=补货卡密"),
                              QStringLiteral("联系买家=联系买家"), QStringLiteral("旺旺重发=旺旺重发"),
                              QStringLiteral("快速截图=快速截图")}));
        // Index 2 counts the target line and the separator before it, which makes it 复制信息. Index 6
        // is then 快速截图, and only if no separator falls between the entries.
        QMenu* copy = menu->actions().at(2)->menu();
        QVERIFY(copy);
        QCOMPARE(names(copy),
                 (QStringList{QStringLiteral("复制商品名=复制商品名"), QStringLiteral("复制订单编号=复制订单编号"),
                              QStringLiteral("复制旺旺号=复制旺旺号"), QStringLiteral("复制已发卡号=复制已发卡号"),
                              QStringLiteral("复制已发卡密=复制已发卡密")}));
        QMenu* capture = menu->actions().at(6)->menu();
        QVERIFY(capture);
        QCOMPARE(names(capture),
                 (QStringList{QStringLiteral("软件截图=软件截图"), QStringLiteral("全屏截图=全屏截图")}));
    }

    // Opened over another row than the current one, the menu names the
    // current row's order and buyer in its first line.
    void menuNamesTheRecordItActsOn() {
        addRecords(3);
        page->loadDeliveryRecords();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QAction* target = page->popupMenu()->actions().at(0);
        // With no current index, the target line has to say that no record is selected.
        grid()->setCurrentIndex(QModelIndex());
        // A right press over row 3 opens the menu but does not make row 3 current, so the target
        // line still reports that nothing is selected.
        QTest::mousePress(grid()->viewport(), Qt::RightButton, {}, cellCentre(3, 2));
        QVERIFY(page->popupMenu()->isVisible());
        QCOMPARE(target->text(), QStringLiteral("未选中记录：请先单击表格中的一行"));
        page->popupMenu()->hide();

        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(2, 0));
        QTest::mousePress(grid()->viewport(), Qt::RightButton, {}, cellCentre(3, 2));
        QVERIFY(page->popupMenu()->isVisible());
        // After a left click on row 2, the same right press over row 3 names row 2's order and
        // buyer, separated by a full-width space.
        QCOMPARE(target->text(), QStringLiteral("订单 O-1002　买家 买家2"));
        QVERIFY(!target->isEnabled());
        page->popupMenu()->hide();
    }

    void copyEntriesTakeTheirColumns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("复制商品名") << QStringLiteral("复制商品名") << QStringLiteral("商品2");
        QTest::newRow("复制订单编号") << QStringLiteral("复制订单编号") << QStringLiteral("O-1002");
        QTest::newRow("复制旺旺号") << QStringLiteral("复制旺旺号") << QStringLiteral("买家2");
        QTest::newRow("复制已发卡号") << QStringLiteral("复制已发卡号") << QStringLiteral("N-2");
        QTest::newRow("复制已发卡密") << QStringLiteral("复制已发卡密") << QStringLiteral("S-2");
    }
    void copyEntriesTakeTheirColumns() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        addRecords(3);
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 2, 6);  // the column of the cursor cell plays no part
        // Something else on the clipboard first: the copy replaces all of it.
        auto* before = new QMimeData;
        before->setImageData(QImage(4, 4, QImage::Format_RGB32));
        QGuiApplication::clipboard()->setMimeData(before);

        page->popupMenu()->findChild<QAction*>(name)->trigger();

        // Each copy entry puts exactly its column's text from the current row onto the clipboard.
        // It shows no prompt and sends nothing.
        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(now->text(), expected);
        QVERIFY(!now->hasImage());
        QVERIFY(f->prompts.shown.empty());
        QVERIFY(f->windows.texts.empty());
    }

    void entriesDoNothingWithoutACurrentDataRow_data() {
        QTest::addColumn<int>("cursorRow");
        QTest::newRow("no cursor cell") << -1;
        QTest::newRow("cursor on the title row") << 0;
    }
    // With no current index, or with the title row current, no copy or send entry may act.
    void entriesDoNothingWithoutACurrentDataRow() {
        QFETCH(int, cursorRow);
        addRecords(2);
        page->loadDeliveryRecords();
        if (cursorRow < 0) {
            grid()->setCurrentIndex(QModelIndex());
        } else {
            setCurrentCell(grid(), cursorRow, 0);
        }
        // A known clipboard text lets the test show that none of the copy entries touched the
        // clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        for (const char* name :
             {"复制商品名", "复制订单编号", "复制旺旺号", "复制已发卡号", "复制已发卡密", "联系买家", "旺旺重发"}) {
            entry(*page, name)->trigger();
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(f->windows.texts.empty());
        QVERIFY(f->windows.commands.empty());
    }

    void rightClickElsewhereOpensTheMenuButKeepsTheCurrentRow() {
        addRecords(3);
        page->loadDeliveryRecords();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QWidget* viewport = grid()->viewport();

        // A left click moves the cursor cell: the positions below hit rows.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(1, 0));
        QCOMPARE(currentRow(), 1);

        // A right press and release over row 3 opens the menu but leaves the current cell at row
        // 1, column 0.
        QTest::mousePress(viewport, Qt::RightButton, {}, cellCentre(3, 2));
        QVERIFY(page->popupMenu()->isVisible());
        QTest::mouseRelease(viewport, Qt::RightButton, {}, cellCentre(3, 2));
        QCOMPARE(currentRow(), 1);
        QCOMPARE(grid()->currentIndex().column(), 0);

        entry(*page, "复制旺旺号")->trigger();
        page->popupMenu()->hide();
        // Both entries act on row 1: the copy gives its buyer, and the resend text carries its
        // card number N-1.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("买家1"));

        entry(*page, "旺旺重发")->trigger();
        QCOMPARE(f->windows.texts.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(f->windows.texts.back().text).contains(QStringLiteral("卡号：N-1\r\n")));
    }

    void restockOnlyAsksForTheCataloguePage() {
        addRecords(2);
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 2, 1);
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        const QStringList before = allRows(grid());
        QSignalSpy spy(page.get(), &RecordsPage::pageRequested);

        // 补货卡密 only asks for page 2 through pageRequested. The grid, the current row, the
        // clipboard, the window system and the prompts all stay as they were.
        entry(*page, "补货卡密")->trigger();

        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QCOMPARE(allRows(grid()), before);
        QCOMPARE(currentRow(), 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
        QVERIFY(f->windows.texts.empty());
        QVERIFY(f->windows.commands.empty());
        QVERIFY(f->prompts.shown.empty());
    }

    void resendSendsTheResendTextOfTheRowsCells() {
        DeliveryRecord r = makeRecord(1);
        r.itemName = "点卡 50元";
        // An empty card number still leaves its label in the text, as 卡号： followed by the line
        // break.
        r.cardNumber.clear();
        r.cardSecret = "PW-77";
        r.note = "不该出现的备注";
        QVERIFY(recordDelivery(*f->store, r));
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 1, 3);

        entry(*page, "旺旺重发")->trigger();

        QCOMPARE(f->windows.texts.size(), std::size_t(1));
        // The resend text is the banner line, the item name, an empty line, the card number line,
        // the card secret line and the closing banner, each separated by \r\n. The note is left
        // out.
        const std::string expected =
            "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆\r\n点卡 50元\r\n\r\n卡号：\r\n卡密：PW-77\r\n"
            "◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆";
        QCOMPARE(f->windows.texts.back().text, expected);
        QVERIFY(f->windows.texts.back().text.find("备注") == std::string::npos);
        // One Enter is posted after the text, which sends the message.
        QCOMPARE(f->windows.enters.size(), std::size_t(1));
        // The chat is the row's buyer with the seller's account.
        QVERIFY(!f->windows.commands.empty());
        // The launch command carries the seller's account as uid and the row's buyer as touid.
        QVERIFY(QString::fromStdString(f->windows.commands.back())
                    .contains(QStringLiteral("uid=cntaobao卖家小店&touid=cntaobao买家1")));
    }

    void resendUsesTheGridsCellsNotTheTable() {
        addRecords(1);
        page->loadDeliveryRecords();
        // Only the model cell changes; the store still holds the record's own secret. The resend
        // must use the text shown in the grid.
        QVERIFY(grid()->model()->setData(grid()->model()->index(1, 5), QStringLiteral("shown-secret")));
        setCurrentCell(grid(), 1, 0);
        entry(*page, "旺旺重发")->trigger();
        QCOMPARE(f->windows.texts.size(), std::size_t(1));
        QVERIFY(
            QString::fromStdString(f->windows.texts.back().text).contains(QStringLiteral("卡密：shown-secret\r\n")));
    }

    void contactBuyerOpensTheChatWithAnEmptyText() {
        addRecords(2);
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 2, 7);
        // 联系买家 sets an empty text, which only opens the chat with the row's buyer and carries no
        // card data.
        entry(*page, "联系买家")->trigger();
        QCOMPARE(f->windows.texts.size(), std::size_t(1));
        QCOMPARE(f->windows.texts.back().text, std::string());
        QVERIFY(QString::fromStdString(f->windows.commands.back())
                    .contains(QStringLiteral("uid=cntaobao卖家小店&touid=cntaobao买家2")));
    }

    void resendFinishesWhenItsWindowGoesMidSend() {
        // The bridge keeps the event loop running while it waits; the main
        // window may be replaced meanwhile (offline hosting).
        addRecords(1);
        // The page is a child of window, so deleting window also deletes inner.
        QPointer<QWidget> window = new QWidget;
        auto* inner = new RecordsPage(f->context, window);
        // The first pause during the send deletes window and with it the page. QPointer turns null
        // at that point, so any later pause deletes a null pointer, which does nothing.
        MessengerBridge bridge([] { return std::string("/opt/aliim/AliIM"); }, f->windows,
                               [&window](std::chrono::milliseconds) { delete window.data(); });
        f->context.bridge = &bridge;
        inner->loadDeliveryRecords();
        setCurrentCell(inner->grid(), 1, 0);

        inner->popupMenu()->findChild<QAction*>(QStringLiteral("旺旺重发"))->trigger();

        // The page is gone, yet the send still set its text and posted its Enter once.
        QVERIFY(window.isNull());
        QCOMPARE(f->windows.texts.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(f->windows.texts.back().text).contains(QStringLiteral("卡密：S-1\r\n")));
        QCOMPARE(f->windows.enters.size(), std::size_t(1));
    }

    void sendsAreSkippedWithoutABridge() {
        // With no bridge, both send entries do nothing, and the window system never sees any text.
        f->context.bridge = nullptr;
        addRecords(1);
        page->loadDeliveryRecords();
        setCurrentCell(grid(), 1, 0);
        entry(*page, "旺旺重发")->trigger();
        entry(*page, "联系买家")->trigger();
        QVERIFY(f->windows.texts.empty());
    }

    void quickButtonsExistAndCustomSendOpensModally() {
        // Each quick button is found by an object name equal to its label.
        for (const char* name : {"自定义发货", "空发货", "帮助教程", "查单"}) {
            auto* button = page->findChild<QPushButton*>(QString::fromUtf8(name));
            QVERIFY2(button, name);
            QCOMPARE(button->text(), QString::fromUtf8(name));
        }
        page->show();
        bool sawCustomSend = false;
        // The zero-delay timer is queued before the click and only fires inside the modal dialog's
        // own event loop. It records whether a CustomSendWindow is the active modal widget and
        // rejects it, which lets click() return.
        QTimer::singleShot(0, this, [&] {
            auto* modal = qobject_cast<CustomSendWindow*>(QApplication::activeModalWidget());
            sawCustomSend = modal != nullptr;
            if (modal) modal->reject();
        });
        page->customSendButton()->click();
        QVERIFY(sawCustomSend);
        // Once the dialog has been rejected, no CustomSendWindow child of the page remains.
        QVERIFY(page->findChildren<CustomSendWindow*>().isEmpty());
    }
};

QTEST_MAIN(RecordsPageTest)
#include "records_page_test.moc"
