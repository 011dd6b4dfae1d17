// The catalogue page's lists follow their table files: items added or removed
// by vartelo-cli while the page shows them, cards taken out by a delivery
// pass, and an item that exists but was not shown yet.

#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTreeView>

#include "page_fixture.h"

using namespace vartelo;
using namespace vartelo::testing;

class TableFollowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PageFixture> f;

    bool cli(const QStringList& arguments) {
        QProcess process;
        process.start(
            QStringLiteral(VARTELO_CLI_BINARY),
            QStringList{QStringLiteral("--data-dir"), QString::fromStdString(f->dataDir.string())} + arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    QStringList shownItems() {
        QStringList names;
        auto* list = f->child<QTreeWidget>("超级列表框1");
        for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
        return names;
    }
    int shownCards() { return f->child<QTreeView>("超级列表框2")->model()->rowCount(); }

private Q_SLOTS:
    void init() { f = std::make_unique<PageFixture>(); }
    void cleanup() { f.reset(); }

    void itemsChangedByTheCliShowUp() {
        f->addItems({"A"});
        QVERIFY(cli({QStringLiteral("items"), QStringLiteral("add"), QStringLiteral("B")}));
        // Looked at every few seconds by itself; here at once.
        f->page->checkTables();
        QCOMPARE(shownItems(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(f->child<QComboBox>("组合框1")->count(), 2);

        QVERIFY(cli({QStringLiteral("items"), QStringLiteral("remove"), QStringLiteral("A")}));
        QTRY_COMPARE_WITH_TIMEOUT(shownItems(), QStringList{QStringLiteral("B")}, 20000);
    }

    void unchangedTablesLeaveTheTicks() {
        f->addItems({"A", "B"});
        auto* list = f->child<QTreeWidget>("超级列表框1");
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        const int before = f->refreshes;
        f->page->checkTables();
        QCOMPARE(f->refreshes, before);
        QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Checked);
    }

    void cardsTakenByAPassLeaveTheStockList() {
        f->addItems({"A"});
        f->addCards("A", {"a1", "a2", "a3"});
        f->child<QComboBox>("组合框1")->setCurrentIndex(0);
        f->page->loadStockList();
        QCOMPARE(shownCards(), 3);
        StockCard taken;
        QVERIFY(takeStockCard(*f->store, "A", taken));
        f->page->checkTables();
        QCOMPARE(shownCards(), 2);
        // What a refresh of the lists does after a delivering pass.
        QVERIFY(takeStockCard(*f->store, "A", taken));
        f->page->reloadChosenStock();
        QCOMPARE(shownCards(), 1);
    }

    // The name is refused as a duplicate, and the list now shows and selects it.
    void addingAnItemTheListDidNotShowShowsIt() {
        f->addItems({"A"});
        QVERIFY(addMonitoredItem(*f->store, "B"));  // behind the page's back
        auto* box = f->child<QLineEdit>("编辑框1");
        box->setText(QStringLiteral("B"));
        f->child<QPushButton>("超级按钮1")->click();
        QCOMPARE(f->prompts.shown.size(), size_t(1));
        QCOMPARE(f->prompts.shown[0].text, QStringLiteral("宝贝已存在监控列表！"));
        QCOMPARE(shownItems(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        auto* list = f->child<QTreeWidget>("超级列表框1");
        QVERIFY(list->currentItem());
        QCOMPARE(list->currentItem()->text(0), QStringLiteral("B"));
        QCOMPARE(f->itemNames(), (Strings{"A", "B"}));
    }
};

QTEST_MAIN(TableFollowTest)
#include "table_follow_test.moc"
