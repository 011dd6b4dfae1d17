// The monitored-items half of "卡密管理", driven through its real widgets.

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include "page_fixture.h"

using namespace vartelo;
using namespace vartelo::testing;

namespace {
const QColor kBlack(0, 0, 0);
const QColor kGrey(192, 192, 192);
QColor textColour(const QWidget* w) {
    return w->palette().color(QPalette::Text);
}
}  // namespace

class ItemsPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PageFixture> f;

    // A directory where the table file should be: every use of it fails.
    void breakTable(const TableSpec& table) {
        const auto path = f->store->pathOf(table);
        std::filesystem::remove(path);
        std::filesystem::create_directories(path);
    }

private Q_SLOTS:
    void init() { f = std::make_unique<PageFixture>(); }
    void cleanup() { f.reset(); }

    void controlsAtTheirPlaces_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("place");
        auto row = [](const char* name, const char* text, QRect place) {
            QTest::newRow(name) << u8(name) << u8(text) << place;
        };
        row("标签2", "★注意：添加的商品名称必须与您店铺中的商品名称完全一致，后面不能有空格", {0, 0, 438, 24});
        row("标签3", "商品名称：", {0, 32, 60, 24});
        row("超级按钮1", "添加到列表", {344, 56, 80, 32});
        row("超级按钮2", "更改名称", {56, 64, 64, 16});
        row("超级按钮3", "删除商品", {168, 64, 64, 16});
        row("标签6", " 宝贝属性设置", {8, 8, 336, 16});
        row("标签1", "需要卡密：", {152, 48, 64, 32});
        row("标签9", "发货宝贝：", {5, 227, 60, 24});
        row("按钮6", "增加入库", {339, 176, 80, 32});
        row("标签11", " 卡密入库设置", {1, 1, 426, 20});
        row("标签10", " 库存卡密管理", {1, 1, 351, 20});
        row("超级按钮9", "删除库存", {2, 1, 79, 20});
        row("超级按钮6", "修改卡号", {2, 1, 79, 20});
        row("超级按钮7", "修改卡密", {2, 1, 79, 20});
    }
    void controlsAtTheirPlaces() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        QWidget* w = f->page->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->geometry(), place);
        if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(w)) QCOMPARE(button->text(), text);
    }

    void boxesAndListsAtTheirPlaces() {
        QCOMPARE(f->child<QWidget>("编辑框1")->geometry(), QRect(60, 32, 372, 24));
        QCOMPARE(f->child<QWidget>("外形框3")->geometry(), QRect(438, 8, 352, 88));
        QCOMPARE(f->child<QWidget>("宝贝备注")->parentWidget()->objectName(), u8("外形框3"));
        QCOMPARE(f->child<QWidget>("宝贝备注")->geometry(), QRect(72, 24, 272, 24));
        QCOMPARE(f->child<QWidget>("限拍数量")->geometry(), QRect(72, 56, 48, 24));
        QCOMPARE(f->child<QWidget>("选择框1")->geometry(), QRect(216, 56, 16, 24));
        QCOMPARE(f->child<QWidget>("组合框1")->geometry(), QRect(65, 230, 369, 20));
        QCOMPARE(f->child<QWidget>("外形框17")->geometry(), QRect(5, 256, 429, 216));
        QCOMPARE(f->child<QWidget>("编辑框3")->geometry(), QRect(1, 29, 426, 147));
        QCOMPARE(f->child<QWidget>("外形框13")->geometry(), QRect(437, 98, 353, 374));
        QCOMPARE(f->child<QWidget>("超级列表框2")->geometry(), QRect(1, 22, 351, 312));
        QCOMPARE(f->child<QWidget>("超级按钮9")->parentWidget()->geometry(), QRect(52, 346, 82, 22));
        QVERIFY(f->child<QWidget>("按钮1")->geometry().left() >= 794);

        auto* items = f->child<QTreeWidget>("超级列表框1");
        QCOMPARE(items->geometry(), QRect(8, 88, 424, 136));
        QCOMPARE(items->headerItem()->text(0), u8("自动发货商品名称(勾选后将自动发货)"));
        QCOMPARE(items->headerItem()->text(1), u8("监视状态"));
        QCOMPARE(items->columnWidth(0), 350);
        QCOMPARE(items->columnWidth(1), 90);

        auto* stock = f->child<QTreeView>("超级列表框2");
        const QAbstractItemModel* stockColumns = stock->model();
        QCOMPARE(stockColumns->columnCount(), 3);
        QCOMPARE(stockColumns->headerData(0, Qt::Horizontal).toString(), u8("卡号"));
        QCOMPARE(stockColumns->headerData(1, Qt::Horizontal).toString(), u8("卡密"));
        QCOMPARE(stockColumns->headerData(2, Qt::Horizontal).toString(), u8("Sqlid"));
        QCOMPARE(stock->columnWidth(0), 200);
        QCOMPARE(stock->columnWidth(1), 120);
        QVERIFY(stock->isColumnHidden(2));
    }

    void itemNameHintComesAndGoes() {
        auto* box = f->child<QLineEdit>("编辑框1");
        QCOMPARE(box->text(), itemNamePlaceholder());
        QCOMPARE(textColour(box), kBlack);  // the first hint looks like typed text

        f->focusIn(box);
        QCOMPARE(box->text(), QString());
        QCOMPARE(textColour(box), kBlack);
        f->focusOut(box);
        QCOMPARE(box->text(), itemNamePlaceholder());
        QCOMPARE(textColour(box), kGrey);

        // Half-width and full-width spaces count as empty.
        f->focusIn(box);
        box->setText(u8(" \u3000 "));
        f->focusOut(box);
        QCOMPARE(box->text(), itemNamePlaceholder());

        f->focusIn(box);
        box->setText(u8(" 宝贝 "));
        f->focusOut(box);
        QCOMPARE(box->text(), u8(" 宝贝 "));
        f->focusIn(box);  // typed text stays on the next visit
        QCOMPARE(box->text(), u8(" 宝贝 "));
    }

    void addKeepsTheNameAsTypedAndRefusesDuplicates() {
        auto* box = f->child<QLineEdit>("编辑框1");
        auto* add = f->child<QPushButton>("超级按钮1");

        // The hint itself is never added.
        add->click();
        QVERIFY(f->prompts.shown.empty());
        QCOMPARE(f->itemNames(), Strings{});

        box->setText(u8("点卡 100元"));
        add->click();
        QCOMPARE(f->itemNames(), Strings{"点卡 100元"});
        QCOMPARE(box->text(), QString());
        QCOMPARE(f->refreshes, 1);
        QCOMPARE(f->prompts.shown.size(), size_t(1));
        QCOMPARE(f->prompts.shown[0].title, u8("系统消息"));
        QCOMPARE(f->prompts.shown[0].text, u8("加入宝贝成功"));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::Exclamation);
        auto* list = f->child<QTreeWidget>("超级列表框1");
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(1), u8("在线卡密"));
        QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Unchecked);

        box->setText(u8("点卡 100元"));
        add->click();
        QCOMPARE(f->itemNames(), Strings{"点卡 100元"});
        QCOMPARE(f->prompts.shown.back().title, u8("失败"));
        QCOMPARE(f->prompts.shown.back().text, u8("宝贝已存在监控列表！"));
        QCOMPARE(f->prompts.shown.back().icon, PromptIcon::Error);
        QCOMPARE(box->text(), u8("点卡 100元"));

        // A trailing space makes another item.
        box->setText(u8("点卡 100元 "));
        add->click();
        QCOMPARE(f->itemNames(), (Strings{"点卡 100元", "点卡 100元 "}));
        QCOMPARE(f->child<QComboBox>("组合框1")->count(), 2);
        QCOMPARE(f->child<QComboBox>("组合框1")->currentIndex(), -1);
    }

    void renameAsksPerTickedRowAndCancelGoesOn() {
        f->addItems({"A", "B", "C"});
        f->addCards("A", {"a1"});
        f->addCards("B", {"b1", "b2"});
        DeliveryRecord delivered;
        delivered.itemName = "B";
        delivered.orderNumber = "1001";
        QVERIFY(recordDelivery(*f->store, delivered));

        auto* list = f->child<QTreeWidget>("超级列表框1");
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        f->prompts.answers = {std::nullopt, u8("B2")};
        f->child<QPushButton>("超级按钮2")->click();

        QCOMPARE(f->prompts.asked.size(), size_t(2));
        QCOMPARE(f->prompts.asked[0].title, u8("宝贝名称修改"));
        QCOMPARE(f->prompts.asked[0].text, u8("A - 请输入新的宝贝名称"));
        QCOMPARE(f->prompts.asked[1].text, u8("B - 请输入新的宝贝名称"));
        QVERIFY(f->prompts.shown.empty());
        QCOMPARE(f->itemNames(), (Strings{"A", "B2", "C"}));
        QCOMPARE(f->secretsOf("A"), Strings{"a1"});
        QCOMPARE(f->secretsOf("B2"), (Strings{"b1", "b2"}));
        QCOMPARE(f->secretsOf("B"), Strings{});
        QCOMPARE(loadDeliveryRecords(*f->store).value().at(0).itemName, std::string("B"));
        // The reload leaves nothing ticked.
        QCOMPARE(list->topLevelItem(1)->text(0), u8("B2"));
        QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    }

    void renameOfAnItemThatMovedIsRefused() {
        f->addItems({"A", "B"});
        f->addCards("B", {"b1"});
        // Another program removes A after the list was loaded: row 2 still says
        // B, record 2 no longer exists, and record 1 is now B.
        QVERIFY(removeMonitoredItems(*f->store, {{1, "A"}}));
        auto* list = f->child<QTreeWidget>("超级列表框1");
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);  // shows A, which is gone
        f->prompts.answers = {u8("X")};
        f->child<QPushButton>("超级按钮2")->click();

        QCOMPARE(f->itemNames(), Strings{"B"});
        QCOMPARE(f->secretsOf("B"), Strings{"b1"});
        QCOMPARE(f->prompts.shown.size(), size_t(1));
        QCOMPARE(f->prompts.shown[0].title, u8("错误"));
        QCOMPARE(f->prompts.shown[0].text, u8("修改宝贝信息出错！未知原因！"));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::Error);
    }

    void renameKeepsTheOldNameWhenTheCardsCannotFollow() {
        f->addItems({"A"});
        breakTable(tables::stockCards());
        f->child<QTreeWidget>("超级列表框1")->topLevelItem(0)->setCheckState(0, Qt::Checked);
        f->prompts.answers = {u8("B")};
        f->child<QPushButton>("超级按钮2")->click();
        QCOMPARE(f->itemNames(), Strings{"A"});
        QCOMPARE(f->prompts.shown.size(), size_t(1));
        QCOMPARE(f->prompts.shown[0].text, u8("修改宝贝信息出错！未知原因！"));
    }

    void addThatCannotBeStoredIsNotReportedAsAdded() {
        breakTable(tables::monitoredItems());
        auto* box = f->child<QLineEdit>("编辑框1");
        box->setText(u8("点卡"));
        f->child<QPushButton>("超级按钮1")->click();
        QCOMPARE(f->prompts.shown.size(), size_t(1));
        QCOMPARE(f->prompts.shown[0].title, u8("失败"));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::Error);
        QCOMPARE(box->text(), u8("点卡"));
    }

    void deleteRemovesTickedItemsAndTheirCards() {
        f->addItems({"A", "B", "C"});
        f->addCards("A", {"a1", "a2"});
        f->addCards("B", {"b1"});
        f->addCards("C", {"c1"});
        f->addCards("X", {"x1"});  // cards of no item stay
        auto* list = f->child<QTreeWidget>("超级列表框1");
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        f->prompts.confirmations = {true};
        f->child<QPushButton>("超级按钮3")->click();

        // Asked first, naming each item and the cards that go with it.
        QCOMPARE(f->prompts.confirmed.size(), size_t(1));
        QCOMPARE(f->prompts.confirmed[0].title, u8("删除商品"));
        QVERIFY(f->prompts.confirmed[0].text.contains(u8("“A”：2 张")));
        QVERIFY(f->prompts.confirmed[0].text.contains(u8("“B”：1 张")));
        QCOMPARE(f->itemNames(), Strings{"C"});
        QCOMPARE(f->secretsOf("A"), Strings{});
        QCOMPARE(f->secretsOf("B"), Strings{});
        QCOMPARE(f->secretsOf("C"), Strings{"c1"});
        QCOMPARE(f->secretsOf("X"), Strings{"x1"});
        QVERIFY(f->prompts.shown.empty());
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), u8("C"));
    }

    // 取消 (also the answer of a box closed without a choice) keeps the items
    // and every card; items without cards go without a question.
    void deleteAsksOnlyForItemsHoldingCards() {
        f->addItems({"A", "B", "C"});
        f->addCards("B", {"b1", "b2", "b3"});
        auto* list = f->child<QTreeWidget>("超级列表框1");
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        f->child<QPushButton>("超级按钮3")->click();
        QCOMPARE(f->prompts.confirmed.size(), size_t(1));
        QVERIFY(f->prompts.confirmed[0].text.contains(u8("“B”：3 张")));
        QVERIFY(!f->prompts.confirmed[0].text.contains(u8("“A”")));
        QCOMPARE(f->itemNames(), (Strings{"A", "B", "C"}));
        QCOMPARE(f->secretsOf("B"), (Strings{"b1", "b2", "b3"}));
        QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);

        list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        f->child<QPushButton>("超级按钮3")->click();
        QCOMPARE(f->prompts.confirmed.size(), size_t(1));
        QCOMPARE(f->itemNames(), (Strings{"B", "C"}));
    }

    void deleteActsOnTheItemsTheRowsShow() {
        f->addItems({"A", "B", "C"});
        f->addCards("C", {"c1"});
        // A disappears behind the list's back: the row that shows B now stands
        // on C's position; ticking B must not cost C or its cards.
        QVERIFY(removeMonitoredItems(*f->store, {{1, "A"}}));
        auto* list = f->child<QTreeWidget>("超级列表框1");
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);  // shows B
        f->child<QPushButton>("超级按钮3")->click();
        const Strings names = f->itemNames();
        QVERIFY(std::find(names.begin(), names.end(), "C") != names.end());
        QCOMPARE(f->secretsOf("C"), Strings{"c1"});
    }

    void clickShowsTheAttributesOfTheRow() {
        f->addItems({"A", "B"});
        MonitoredItem b = readMonitoredItem(*f->store, 2).value();
        b.note = "备注B";
        b.purchaseLimit = 3;
        b.needsCards = false;
        QVERIFY(writeMonitoredItem(*f->store, 2, b));
        f->page->loadMonitoredItemList();

        auto* list = f->child<QTreeWidget>("超级列表框1");
        f->clickRow(list, 1);
        QCOMPARE(f->child<QLineEdit>("宝贝备注")->text(), u8("备注B"));
        QCOMPARE(f->child<QLineEdit>("限拍数量")->text(), u8("3"));
        QCOMPARE(f->child<QCheckBox>("选择框1")->isChecked(), false);
        f->clickRow(list, 0);
        QCOMPARE(f->child<QLineEdit>("宝贝备注")->text(), QString());
        QCOMPARE(f->child<QLineEdit>("限拍数量")->text(), u8("0"));
        QCOMPARE(f->child<QCheckBox>("选择框1")->isChecked(), true);

        list->clearSelection();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
        QCOMPARE(f->child<QLineEdit>("宝贝备注")->text(), QString());
        QCOMPARE(f->child<QLineEdit>("限拍数量")->text(), QString());
        QCOMPARE(f->child<QCheckBox>("选择框1")->isChecked(), false);
    }

    void attributeSavesChangeExactlyTheSelectedRow() {
        f->addItems({"A", "B", "C"});
        auto* list = f->child<QTreeWidget>("超级列表框1");
        auto* note = f->child<QLineEdit>("宝贝备注");
        auto* limit = f->child<QLineEdit>("限拍数量");

        f->clickRow(list, 0);
        note->setText(u8("第一"));
        f->focusOut(note);
        // The reload leaves no row selected: a further edit saves nothing.
        QVERIFY(list->selectedItems().isEmpty());
        note->setText(u8("丢弃"));
        f->focusOut(note);

        f->clickRow(list, 2);
        limit->setText(u8("7"));
        f->focusOut(limit);
        f->clickRow(list, 2);
        QTest::mouseClick(f->child<QCheckBox>("选择框1"), Qt::LeftButton);

        const auto items = loadMonitoredItems(*f->store).value();
        QCOMPARE(items.size(), size_t(3));
        QCOMPARE(items[0].note, std::string("第一"));
        QCOMPARE(items[0].purchaseLimit, 0);
        QCOMPARE(items[0].needsCards, true);
        QCOMPARE(items[1].note, std::string());
        QCOMPARE(items[1].purchaseLimit, 0);
        QCOMPARE(items[1].needsCards, true);
        QCOMPARE(items[2].note, std::string());
        QCOMPARE(items[2].purchaseLimit, 7);
        QCOMPARE(items[2].needsCards, false);
        QCOMPARE(list->topLevelItem(2)->text(1), u8("无需卡密"));
        QVERIFY(f->prompts.shown.empty());
    }

    void limitIsReadFromLeadingDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("no digits") << u8("abc") << 0;
        QTest::newRow("digits after letters") << u8("x12") << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("digits then letters") << u8("12件") << 12;
    }
    void limitIsReadFromLeadingDigits() {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        f->addItems({"A"});
        MonitoredItem a = readMonitoredItem(*f->store, 1).value();
        a.purchaseLimit = 5;
        QVERIFY(writeMonitoredItem(*f->store, 1, a));
        auto* list = f->child<QTreeWidget>("超级列表框1");
        f->clickRow(list, 0);
        auto* limit = f->child<QLineEdit>("限拍数量");
        limit->setText(typed);
        f->focusOut(limit);
        QCOMPARE(readMonitoredItem(*f->store, 1).value().purchaseLimit, stored);
    }

    void attributeSaveSkipsAnItemThatMoved() {
        f->addItems({"A", "B"});
        auto* list = f->child<QTreeWidget>("超级列表框1");
        f->clickRow(list, 0);  // shows A
        QVERIFY(removeMonitoredItems(*f->store, {{1, "A"}}));
        auto* note = f->child<QLineEdit>("宝贝备注");
        note->setText(u8("给A的备注"));
        f->focusOut(note);
        QCOMPARE(readMonitoredItem(*f->store, 1).value().name, std::string("B"));
        QCOMPARE(readMonitoredItem(*f->store, 1).value().note, std::string());
    }
};

QTEST_MAIN(ItemsPageTest)
#include "items_page_test.moc"
