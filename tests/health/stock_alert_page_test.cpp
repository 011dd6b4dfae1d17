// The item's own low-stock threshold in 宝贝属性设置: shown beside 限拍数量 with
// the setting's default until set, kept beside the item records without
// changing their fields, following a rename and gone with a deletion.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "health/stock_alerts.h"
#include "page_fixture.h"

using namespace vartelo;
using namespace vartelo::testing;

class StockAlertPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PageFixture> f;
    static QString u8(const char* s) { return QString::fromUtf8(s); }

private Q_SLOTS:
    void init() { f = std::make_unique<PageFixture>(); }
    void cleanup() { f.reset(); }

    void thresholdIsKeptWithTheItemThroughRenameAndDelete() {
        f->addItems({"A", "B"});
        auto* list = f->child<QTreeWidget>("超级列表框1");
        auto* alert = f->child<QLineEdit>("库存预警");

        f->clickRow(list, 1);
        QCOMPARE(alert->text(), u8("5"));  // the default
        alert->setText(u8("12"));
        f->focusOut(alert);
        QCOMPARE(readStockThreshold(*f->store, "B"), std::optional<long long>(12));
        QCOMPARE(readStockThreshold(*f->store, "A"), std::nullopt);
        // The item records keep their fields and values.
        const auto items = loadMonitoredItems(*f->store).value();
        QCOMPARE(items.size(), std::size_t(2));
        QCOMPARE(items[1].name, std::string("B"));
        QCOMPARE(items[1].purchaseLimit, 0);

        f->clickRow(list, 1);
        QCOMPARE(alert->text(), u8("12"));

        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        f->prompts.answers = {u8("B2")};
        f->child<QPushButton>("超级按钮2")->click();
        QCOMPARE(readStockThreshold(*f->store, "B2"), std::optional<long long>(12));
        QCOMPARE(readStockThreshold(*f->store, "B"), std::nullopt);

        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        f->child<QPushButton>("超级按钮3")->click();
        QCOMPARE(readStockThreshold(*f->store, "B2"), std::nullopt);
        // A new item of the old name starts from the default again.
        QVERIFY(addMonitoredItem(*f->store, "B2"));
        QCOMPARE(loadStockThresholds(*f->store).value().size(), std::size_t(0));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    StockAlertPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "stock_alert_page_test.moc"
