// The page 订单待处理 on the real main window, offscreen, driven by object
// names: one click from the window, 放行发货 and 不发货 on the rows picked,
// the buyer blacklist and an item's 最低单价, each answered on the page.

#include "held/gui/held_page.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/main_window.h"
#include "held/held_store.h"
#include "held/hold_rules.h"
#include "shell_fixture.h"
#include "store/item_settings.h"
#include "store/tables.h"
#include "ui/app_context.h"

using namespace vartelo;
using namespace vartelo::test;

class HeldPageTest : public QObject {
    Q_OBJECT

    static QString u8(const char* text) { return QString::fromUtf8(text); }

    static void pick(QTreeWidget* list, const QString& orderId) {
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == orderId) list->topLevelItem(i)->setSelected(true);
    }

    static std::map<std::string, HeldState> states(RecordTableStore& store) {
        std::map<std::string, HeldState> out;
        const auto held = loadHeldOrders(store).value();
        for (const HeldOrder& o : held) out[o.orderId] = o.state;
        return out;
    }

private Q_SLOTS:
    void decisionsBlacklistAndFloor() {
        ShellFixture shell;
        AppContext& context = shell.application().context();
        RecordTableStore& store = *context.store;
        QVERIFY(addMonitoredItem(store, "点卡"));
        QVERIFY(addMonitoredItem(store, "月卡"));
        for (const char* id : {"a", "b", "c"})
            QVERIFY(holdOrder(store,
                              {"T1", id, "点卡", "买家甲", 5, 4950, {holdReason::overLimit, holdReason::blacklisted}},
                              "2026-12-14 20:00:00"));

        MainWindow* window = shell.startWithClient();
        QVERIFY(window);
        auto* tabs = child<QTabWidget>(window, "高级选择夹1");
        auto* page = child<HeldPage>(window, "订单待处理");
        QVERIFY(tabs && page);
        QCOMPARE(tabs->tabText(tabs->indexOf(page)), u8("订单待处理"));
        window->show();
        tabs->setCurrentWidget(page);

        auto* list = child<QTreeWidget>(page, "待处理订单");
        auto* status = child<QLabel>(page, "待处理提示");
        QTRY_COMPARE(list->topLevelItemCount(), 3);
        QTreeWidgetItem* first = list->topLevelItem(0);
        const QStringList shown{u8("T1"),
                                u8("a"),
                                u8("买家甲"),
                                u8("点卡"),
                                u8("5"),
                                u8("49.50"),
                                u8("超过限拍数量、黑名单买家"),
                                u8("2026-12-14 20:00:00")};
        for (int column = 0; column < shown.size(); ++column) QCOMPARE(first->text(column), shown[column]);
        // The README's picture of the page: VARTELO_PICTURE_DIR=docs saves it there.
        const QString pictures = qEnvironmentVariable("VARTELO_PICTURE_DIR");
        if (!pictures.isEmpty()) QVERIFY(window->grab().save(pictures + QStringLiteral("/held-orders.png")));

        // Nothing picked: the page says so and nothing changes.
        list->clearSelection();
        child<QPushButton>(page, "放行发货")->click();
        QCOMPARE(status->text(), u8("请先在列表中选择订单"));

        pick(list, u8("a"));
        child<QPushButton>(page, "放行发货")->click();
        QCOMPARE(states(store)["a"], HeldState::Released);
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(status->text().startsWith(u8("已放行 1 个订单")));

        // 不发货 asks first; a 取消 changes nothing.
        pick(list, u8("b"));
        shell.prompts.confirmations.push_back(false);
        child<QPushButton>(page, "不发货")->click();
        QCOMPARE(states(store)["b"], HeldState::Waiting);
        shell.prompts.confirmations.push_back(true);
        child<QPushButton>(page, "不发货")->click();
        QCOMPARE(states(store)["b"], HeldState::Refused);
        QCOMPARE(list->topLevelItemCount(), 1);

        // A row decided elsewhere meanwhile (vartelo-cli) is told, not decided twice.
        pick(list, u8("c"));
        QCOMPARE(decideHeld(store, "T1", std::string("c"), HeldState::Refused, "t").decided, 1);
        child<QPushButton>(page, "放行发货")->click();
        QCOMPARE(states(store)["c"], HeldState::Refused);
        QVERIFY(status->text().contains(u8("已不在待处理列表中")));

        // The blacklist: byte for byte, a trailing space kept.
        auto* nick = child<QLineEdit>(page, "黑名单旺旺");
        auto* blacklist = child<QListWidget>(page, "买家黑名单");
        nick->setText(u8("坏买家 "));
        child<QPushButton>(page, "加入黑名单")->click();
        QCOMPARE(loadBlacklist(store).value(), std::vector<std::string>{"坏买家 "});
        QCOMPARE(blacklist->count(), 1);
        blacklist->setCurrentRow(0);
        child<QPushButton>(page, "移出黑名单")->click();
        QVERIFY(loadBlacklist(store).value().empty());
        QCOMPARE(blacklist->count(), 0);

        // 最低单价 of the item picked; a value that is not a price is refused.
        auto* item = child<QComboBox>(page, "最低单价宝贝");
        auto* floor = child<QLineEdit>(page, "最低单价");
        QCOMPARE(item->count(), 2);
        item->setCurrentIndex(item->findText(u8("月卡")));
        floor->setText(u8("9.9"));
        child<QPushButton>(page, "保存最低单价")->click();
        QCOMPARE(readItemSettings(store, "月卡").value().at(itemkeys::minUnitPrice), std::string("9.90"));
        floor->setText(u8("九元"));
        child<QPushButton>(page, "保存最低单价")->click();
        QVERIFY(status->text().contains(u8("最多两位小数")));
        QCOMPARE(readItemSettings(store, "月卡").value().at(itemkeys::minUnitPrice), std::string("9.90"));
        item->setCurrentIndex(item->findText(u8("点卡")));
        QCOMPARE(floor->text(), QString());
        item->setCurrentIndex(item->findText(u8("月卡")));
        QCOMPARE(floor->text(), u8("9.90"));
        QVERIFY(shell.prompts.shown.empty());
    }
};

QTEST_MAIN(HeldPageTest)
#include "held_page_test.moc"
