// 规格与模板 on "卡密管理": the selected item's option and 发货模板, a preview on
// sample cards, a refused template told and nothing kept.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>

#include "page_fixture.h"
#include "store/item_settings.h"

using namespace vartelo;
using namespace vartelo::testing;

class ItemOptionsPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PageFixture> f;

    QWidget* dialog() const { return f->page->findChild<QWidget*>(QStringLiteral("规格与发货模板")); }
    template <typename T>
    T* inDialog(const char* name) const {
        T* w = dialog()->findChild<T*>(QString::fromUtf8(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }

private Q_SLOTS:
    void init() { f = std::make_unique<PageFixture>(); }
    void cleanup() { f.reset(); }

    void optionAndTemplateKeptWithAPreview() {
        QVERIFY(addMonitoredItem(*f->store, "视频会员"));
        QVERIFY(addMonitoredItem(*f->store, "视频会员", "月卡"));
        QVERIFY(addStockCard(*f->store, StockCard{"视频会员", "N1", "S1", 0, 0, "月卡"}));
        f->page->loadMonitoredItemList();
        auto* list = f->child<QTreeWidget>("超级列表框1");
        QCOMPARE(list->topLevelItem(1)->text(0), QString::fromUtf8("视频会员【月卡】"));

        f->clickRow(list, 1);
        f->child<QPushButton>("规格与模板")->click();
        QVERIFY(dialog() && dialog()->isVisible());
        QCOMPARE(inDialog<QLineEdit>("规格")->text(), QString::fromUtf8("月卡"));

        inDialog<QLineEdit>("规格")->setText(QString::fromUtf8("季卡"));
        inDialog<QPlainTextEdit>("发货模板")->setPlainText(QString::fromUtf8("{宝贝名称}（{规格}）\n{卡密}\n谢谢"));
        QCOMPARE(inDialog<QPlainTextEdit>("发货模板预览")->toPlainText(),
                 QString::fromUtf8("视频会员（季卡）\n卡号：SAMPLE-N001 卡密：SAMPLE-S001\n"
                                   "卡号：SAMPLE-N002 卡密：SAMPLE-S002\n谢谢"));
        // The README's picture of the dialog (docs/item-options.png) is this state.
        if (const QString out = qEnvironmentVariable("VARTELO_PICTURE"); !out.isEmpty())
            QVERIFY(dialog()->grab().save(out));
        inDialog<QPushButton>("保存模板")->click();
        QVERIFY(f->prompts.shown.empty());
        QCOMPARE(readItemSettings(*f->store, "视频会员", "季卡").value().at(itemkeys::deliveryTemplate),
                 std::string("{宝贝名称}（{规格}）\n{卡密}\n谢谢"));
        // The item's cards went along with its option.
        QCOMPARE(countStockCardsOfOption(*f->store, "视频会员", "季卡").value(), 1LL);
        QCOMPARE(list->topLevelItem(1)->text(0), QString::fromUtf8("视频会员【季卡】"));
    }

    void eachOptionImportsAndListsItsOwnCards() {
        QVERIFY(addMonitoredItem(*f->store, "视频会员"));
        QVERIFY(addMonitoredItem(*f->store, "视频会员", "月卡"));
        QVERIFY(addStockCard(*f->store, StockCard{"视频会员", "P1", "PS1"}));
        f->page->loadStockItemChoices();
        auto* choice = f->child<QComboBox>("组合框1");
        QCOMPARE(choice->count(), 2);
        QCOMPARE(choice->itemText(1), QString::fromUtf8("视频会员（月卡）"));
        choice->setCurrentIndex(1);
        f->page->loadStockList();
        auto* stockBox = f->child<QPlainTextEdit>("编辑框3");
        f->focusIn(stockBox);
        stockBox->setPlainText(QStringLiteral("MS1 M1\nMS2 M2"));
        f->child<QPushButton>("按钮6")->click();
        QCOMPARE(countStockCardsOfOption(*f->store, "视频会员", "月卡").value(), 2LL);
        QCOMPARE(countStockCardsOfOption(*f->store, "视频会员", "").value(), 1LL);
        QCOMPARE(f->child<QTreeView>("超级列表框2")->model()->rowCount(), 2);
        choice->setCurrentIndex(0);
        f->page->loadStockList();
        QCOMPARE(f->child<QTreeView>("超级列表框2")->model()->rowCount(), 1);
    }

    void refusedTemplateIsToldAndNotKept() {
        QVERIFY(addMonitoredItem(*f->store, "点券"));
        f->page->loadMonitoredItemList();
        f->clickRow(f->child<QTreeWidget>("超级列表框1"), 0);
        f->child<QPushButton>("规格与模板")->click();
        inDialog<QPlainTextEdit>("发货模板")->setPlainText(QString::fromUtf8("您的卡：{卡号}"));
        QVERIFY(inDialog<QPlainTextEdit>("发货模板预览")->toPlainText().contains(QString::fromUtf8("{卡号}")));
        inDialog<QPushButton>("保存模板")->click();
        QCOMPARE(f->prompts.shown.size(), std::size_t(1));
        QVERIFY(f->prompts.shown[0].text.contains(QString::fromUtf8("未知的占位符：{卡号}")));
        QVERIFY(readItemSettings(*f->store, "点券", "").value().empty());
    }
};

QTEST_MAIN(ItemOptionsPageTest)
#include "item_options_page_test.moc"
