// 记录搜索框 and 导出记录 on the real records page, offscreen, over a real
// 已发卡密.edb in a temp data directory. Exports are compared with what
// vartelo-cli itself writes for the same table.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "records/gui/records_exporter.h"
#include "records/gui/records_page.h"
#include "records_test_support.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"

using namespace vartelo;
using vartelo::test::Fixture;
using vartelo::test::makeRecord;

namespace {

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The seeded records: makeRecord(1..6), with a few fields made to tell the
// fields apart, on days one apart.
DeliveryRecord seeded(int n) {
    DeliveryRecord r = makeRecord(n);
    if (n == 4) r.itemName = "王者荣耀点券";
    if (n == 5) r.cardNumber = "CN-8899";
    if (n == 6) r.buyerNick = "tb_小明";
    r.deliveredAt = "2026年12月" + std::to_string(n) + "日10时5分3秒";
    return r;
}

QStringList names(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts) list << QString::fromUtf8(t);
    return list;
}

}  // namespace

class RecordsSearchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Fixture> f;
    std::unique_ptr<RecordsPage> page;

    QTableView* grid() { return page->grid(); }
    QLineEdit* box() { return page->findChild<QLineEdit*>(QStringLiteral("记录搜索框")); }
    QStringList shownOrders() {
        QStringList orders;
        for (int row = 1; row < grid()->model()->rowCount(); ++row)
            orders << grid()->model()->index(row, RecordsPage::OrderNumberColumn).data().toString();
        return orders;
    }
    void type(const QString& text) {
        // As pasted: key clicks carry Latin-1 only.
        box()->setText(text);
        QTest::keyClick(box(), Qt::Key_Return);
    }
    QAction* entry(const char* name) { return page->popupMenu()->findChild<QAction*>(QString::fromUtf8(name)); }

    // The file vartelo-cli writes for the fixture's data directory.
    std::string cliExport() {
        const QString file = QString::fromStdString((f->dataDir.parent_path() / "cli.csv").string());
        QProcess cli;
        cli.start(QStringLiteral(VARTELO_CLI_BINARY),
                  {QStringLiteral("--data-dir"), QString::fromStdString(f->dataDir.string()), QStringLiteral("records"),
                   QStringLiteral("export"), QStringLiteral("--csv"), file});
        if (!cli.waitForFinished(30000) || cli.exitCode() != 0) return {};
        return fileBytes(file.toStdString());
    }
    // The CLI's document cut down to its title line and the records numbered.
    static std::string cliLines(const std::string& document, const QList<int>& records) {
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; (end = document.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(document.substr(at, end + 2 - at));
        std::string out = lines.at(0);  // the mark and the titles
        for (int n : records) out += lines.at(static_cast<std::size_t>(n));
        return out;
    }
    // Answers the dialog 导出范围 once it is up.
    void answerRange(const QString& choice, QDate from = {}, QDate to = {}) {
        QTimer::singleShot(0, this, [=] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("导出范围"));
            dialog->findChild<QRadioButton*>(choice)->setChecked(true);
            if (from.isValid()) dialog->findChild<QDateEdit*>(QStringLiteral("起始日期"))->setDate(from);
            if (to.isValid()) dialog->findChild<QDateEdit*>(QStringLiteral("结束日期"))->setDate(to);
            dialog->findChild<QPushButton*>(QStringLiteral("导出"))->click();
        });
    }
    std::filesystem::path exportFile() const { return f->dataDir.parent_path() / "导出.csv"; }
    void chooseExportFile() {
        const QString path = QString::fromStdString(exportFile().string());
        page->exporter()->setFileChooser([path](QWidget*, const QString&) { return path; });
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<Fixture>();
        for (int n = 1; n <= 6; ++n) QVERIFY(recordDelivery(*f->store, seeded(n)));
        page = std::make_unique<RecordsPage>(f->context);
        page->resize(800, 480);
        page->loadDeliveryRecords();
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() {
        page.reset();
        f.reset();
    }

    void searchShowsOnlyTheMatchingRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("orders");
        const QStringList all = names({"O-1001", "O-1002", "O-1003", "O-1004", "O-1005", "O-1006"});
        QTest::newRow("order number, a part") << QStringLiteral("1003") << names({"O-1003"});
        QTest::newRow("buyer nick") << QStringLiteral("小明") << names({"O-1006"});
        QTest::newRow("card number, whole") << QStringLiteral("CN-8899") << names({"O-1005"});
        QTest::newRow("card number, a part is not found") << QStringLiteral("8899") << names({});
        QTest::newRow("item name") << QStringLiteral("荣耀") << names({"O-1004"});
        QTest::newRow("several rows") << QStringLiteral("商品")
                                      << names({"O-1001", "O-1002", "O-1003", "O-1005", "O-1006"});
        QTest::newRow("the card secret is not searched") << QStringLiteral("S-2") << names({});
        QTest::newRow("wildcards are plain characters") << QStringLiteral("%") << names({});
        QTest::newRow("spaces around are ignored") << QStringLiteral("  买家2 ") << names({"O-1002"});
        QTest::newRow("no match") << QStringLiteral("没有这个") << names({});
        QTest::newRow("empty shows all") << QString() << all;
    }
    void searchShowsOnlyTheMatchingRows() {
        QFETCH(QString, text);
        QFETCH(QStringList, orders);
        QVERIFY(box());
        QVERIFY(!box()->placeholderText().isEmpty());
        type(text);
        QCOMPARE(shownOrders(), orders);
        // Whoever walks every record still sees every record.
        QCOMPARE(page->gridRowCount(), 7);
        QCOMPARE(page->gridText(6, RecordsPage::OrderNumberColumn), QStringLiteral("O-1006"));
    }

    // Sealed card numbers can only be matched whole; a plain file answers the
    // same, so that sealing changes nothing the seller sees.
    void cardNumbersMatchWholeSealedOrPlain_data() {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("plain") << false;
        QTest::newRow("sealed") << true;
    }
    void cardNumbersMatchWholeSealedOrPlain() {
        QFETCH(bool, sealed);
        if (sealed) {
            f->store->setCardKey(
                std::make_shared<const CardKey>(*CardKey::fromBytes(std::string(CardKey::kSize, 'k'))));
            QVERIFY(sealCardTables(*f->store));
            // The table and its write-ahead log, where the newest commits wait.
            auto wal = f->deliveredTable();
            wal += "-wal";
            QVERIFY(fileBytes(f->deliveredTable()).find("CN-8899") == std::string::npos);
            QVERIFY(fileBytes(wal).find("CN-8899") == std::string::npos);
            page->loadDeliveryRecords();
        }
        type(QStringLiteral("CN-8899"));
        QCOMPARE(shownOrders(), names({"O-1005"}));
        QCOMPARE(grid()->model()->index(1, RecordsPage::CardNumberColumn).data().toString(), QStringLiteral("CN-8899"));
        QCOMPARE(grid()->model()->index(1, RecordsPage::CardSecretColumn).data().toString(), QStringLiteral("S-5"));
        for (const char* miss : {"CN-889", "8899", "S-5"}) {
            type(QString::fromUtf8(miss));
            QCOMPARE(shownOrders(), names({}));
        }
        // The other fields stay substrings, the card numbers of their rows shown plain.
        type(QStringLiteral("1002"));
        QCOMPARE(shownOrders(), names({"O-1002"}));
        QCOMPARE(grid()->model()->index(1, RecordsPage::CardNumberColumn).data().toString(), QStringLiteral("N-2"));
    }

    void escOrAnEmptyBoxShowsEveryRowAgain_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Esc") << true;
        QTest::newRow("box emptied") << false;
    }
    void escOrAnEmptyBoxShowsEveryRowAgain() {
        QFETCH(bool, escape);
        type(QStringLiteral("买家3"));
        QCOMPARE(shownOrders(), names({"O-1003"}));
        if (escape) {
            QTest::keyClick(box(), Qt::Key_Escape);
        } else {
            QTest::keyClick(box(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(box(), Qt::Key_Backspace);
        }
        QVERIFY(box()->text().isEmpty());
        QCOMPARE(shownOrders().size(), 6);
    }

    void typingSearchesWhenTheSellerPauses() {
        QTest::keyClicks(box(), QStringLiteral("1002"));
        QTRY_COMPARE(shownOrders(), names({"O-1002"}));
    }

    void menuAndResendOnAFilteredRowTakeThatRecord() {
        QVERIFY(setDeliveryState(*f->store, "O-1003", DeliveryState::SendFailed));
        page->loadDeliveryRecords();
        type(QStringLiteral("买家3"));
        QCOMPARE(page->progressText(1), QStringLiteral("未发送"));
        grid()->setCurrentIndex(grid()->model()->index(1, 0));

        entry("复制订单编号")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("O-1003"));
        entry("旺旺重发")->trigger();
        QCOMPARE(f->windows.texts.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(f->windows.texts.back().text).contains(QStringLiteral("卡号：N-3\r\n")));
        QVERIFY(QString::fromStdString(f->windows.commands.back()).contains(QStringLiteral("touid=cntaobao买家3")));
        QCOMPARE(deliveryStateOf(*f->store, "O-1003"), std::optional(DeliveryState::Sent));
        QCOMPARE(page->progressText(1), QStringLiteral("未确认发货"));
    }

    void newRecordsThatMatchJoinTheSearchAfterAPass() {
        type(QStringLiteral("商品1"));
        QCOMPARE(shownOrders(), names({"O-1001"}));
        QAbstractItemModel* model = grid()->model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QVERIFY(recordDelivery(*f->store, makeRecord(10)));  // 商品10
        QVERIFY(recordDelivery(*f->store, makeRecord(7)));   // 商品7
        page->loadDeliveryRecords();
        QCOMPARE(resets.size(), 0);
        QCOMPARE(shownOrders(), (names({"O-1001", "O-10010"})));
        QCOMPARE(page->gridRowCount(), 9);
        QTest::keyClick(box(), Qt::Key_Escape);
        QCOMPARE(shownOrders().size(), 8);
    }

    void aConfirmationRepaintsOnlyTheRowsItChanged() {
        QVERIFY(setDeliveryState(*f->store, "O-1002", DeliveryState::Sent));
        QVERIFY(setDeliveryState(*f->store, "O-1005", DeliveryState::Sent));
        page->loadDeliveryRecords();
        QCOMPARE(page->progressText(2), QStringLiteral("未确认发货"));
        QAbstractItemModel* model = grid()->model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy marks(model, &QAbstractItemModel::headerDataChanged);

        QVERIFY(setDeliveryState(*f->store, "O-1005", DeliveryState::Confirmed));
        page->loadDeliveryRecords();  // a pass that only confirmed

        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 5);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 5);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(page->progressText(5), QString());
        QVERIFY(!model->index(5, 0).data(Qt::BackgroundRole).isValid());
        QCOMPARE(page->progressText(2), QStringLiteral("未确认发货"));
    }

    void exportOfEverythingIsTheCommandLinesFile() {
        QVERIFY(setDeliveryState(*f->store, "O-1002", DeliveryState::SendFailed));
        DeliveryRecord formula = makeRecord(8);
        formula.buyerNick = "=HYPERLINK(\"http://x\")";
        QVERIFY(recordDelivery(*f->store, formula));
        chooseExportFile();
        QSignalSpy finished(page->exporter(), &RecordsExporter::finished);
        answerRange(QStringLiteral("全部记录"));
        page->exportButton()->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);

        const std::string cli = cliExport();
        QVERIFY(!cli.empty());
        QCOMPARE(fileBytes(exportFile()), cli);
        QVERIFY(cli.starts_with("\xEF\xBB\xBF"));
        QVERIFY(cli.find("'=HYPERLINK") != std::string::npos);
        QCOMPARE(f->prompts.shown.back().title, QStringLiteral("导出记录"));
    }

    void exportOfDaysOrOfTheSearchTakesThoseRows_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QList<int>>("records");
        QTest::newRow("days 2 to 4") << QStringLiteral("按发货日期") << QString() << QDate(2026, 12, 2)
                                     << QDate(2026, 12, 4) << QList<int>{2, 3, 4};
        QTest::newRow("one day") << QStringLiteral("按发货日期") << QString() << QDate(2026, 12, 6)
                                 << QDate(2026, 12, 6) << QList<int>{6};
        QTest::newRow("days with no record")
            << QStringLiteral("按发货日期") << QString() << QDate(2025, 1, 1) << QDate(2025, 1, 31) << QList<int>{};
        QTest::newRow("the search") << QStringLiteral("当前搜索结果") << QStringLiteral("买家") << QDate() << QDate()
                                    << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("everything while searching") << QStringLiteral("全部记录") << QStringLiteral("买家") << QDate()
                                                    << QDate() << QList<int>{1, 2, 3, 4, 5, 6};
    }
    void exportOfDaysOrOfTheSearchTakesThoseRows() {
        QFETCH(QString, choice);
        QFETCH(QString, search);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QList<int>, records);
        if (!search.isEmpty()) type(search);
        chooseExportFile();
        QSignalSpy finished(page->exporter(), &RecordsExporter::finished);
        answerRange(choice, from, to);
        page->exportButton()->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(fileBytes(exportFile()), cliLines(cliExport(), records));
    }

    void aCancelledExportLeavesNoFile() {
        // Enough records that the export is still reading when it is cancelled.
        {
            auto use = f->store->openTable(tables::deliveredCards());
            sqlite::Transaction tx(use.internals().db, sqlite::Transaction::Kind::Immediate);
            for (int n = 0; n < 60000; ++n) QVERIFY(use.addRecord(fieldsOf(makeRecord(n))));
            QVERIFY(tx.commit());
        }
        const auto folder = exportFile().parent_path() / "exports";
        std::filesystem::create_directories(folder);
        const auto file = folder / "记录.csv";
        std::ofstream(file, std::ios::binary) << "before";
        page->exporter()->setFileChooser(
            [file](QWidget*, const QString&) { return QString::fromStdString(file.string()); });
        QSignalSpy finished(page->exporter(), &RecordsExporter::finished);

        page->exporter()->run(RecordsExporter::Choice{}, QString());
        QVERIFY(page->exporter()->isRunning());
        QProgressDialog* progress = page->exporter()->progressDialog();
        QVERIFY(progress);
        QCOMPARE(progress->objectName(), QStringLiteral("导出进度"));
        QPushButton* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        cancel->click();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!page->exporter()->isRunning());
        // The old file as it was, and nothing beside it.
        QCOMPARE(fileBytes(file), std::string("before"));
        QCOMPARE(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
        QVERIFY(f->prompts.shown.empty());
    }

    void aPageClosedMidExportWaitsForIt() {
        chooseExportFile();
        page->exporter()->run(RecordsExporter::Choice{}, QString());
        page.reset();  // must neither crash nor leave the thread running
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(RecordsSearchTest)
#include "records_search_test.moc"
