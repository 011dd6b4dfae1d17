// The card-stock half of "卡密管理", driven through its real widgets.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include "catalogue/gui/stock_list_model.h"
#include "page_fixture.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"
#include "store/sqlite_db.h"

using namespace vartelo;
using namespace vartelo::testing;

namespace {
const QColor kBlack(0, 0, 0);
const QColor kGrey(192, 192, 192);
QColor textColour(const QWidget* w) {
    return w->palette().color(QPalette::Text);
}

struct Row {
    QString number, secret, sqlid;
    bool operator==(const Row&) const = default;
};
}  // namespace

class StockPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PageFixture> f;

    QTreeView* list() const { return f->child<QTreeView>("超级列表框2"); }
    QPlainTextEdit* box() const { return f->child<QPlainTextEdit>("编辑框3"); }

    // The user picks entry `index` from the list of 组合框1.
    void choose(int index) {
        auto* choice = f->child<QComboBox>("组合框1");
        choice->setCurrentIndex(index);
        Q_EMIT choice->activated(index);
    }

    std::vector<Row> rows() const {
        std::vector<Row> shown;
        const QAbstractItemModel* model = list()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            auto text = [&](int column) { return model->index(i, column).data().toString(); };
            shown.push_back({text(0), text(1), text(2)});
        }
        return shown;
    }

    void importText(const QString& text) {
        f->focusIn(box());
        box()->setPlainText(text);
        f->child<QPushButton>("按钮6")->click();
    }

    void selectRows(std::initializer_list<int> indexes) {
        list()->clearSelection();
        for (int i : indexes) {
            list()->selectionModel()->select(list()->model()->index(i, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

private Q_SLOTS:
    void init() { f = std::make_unique<PageFixture>(); }
    void cleanup() { f.reset(); }

    void stockHintComesAndGoes() {
        QCOMPARE(stockPlaceholder().split(u8("\r\n")),
                 (QStringList{u8(" → 在此处输入需要添加入库的卡密以及卡号"), u8("格式："), u8("卡密 卡号"),
                              u8("卡密1 卡号1"), u8("卡密2 卡密2"), u8("注：就算没有卡密，也要填0")}));
        QCOMPARE(box()->toPlainText().split(QLatin1Char('\n')).size(), 6);
        QCOMPARE(textColour(box()), kGrey);

        f->focusIn(box());
        QCOMPARE(box()->toPlainText(), QString());
        QCOMPARE(textColour(box()), kBlack);
        box()->setPlainText(u8(" \u3000  "));
        f->focusOut(box());
        QCOMPARE(box()->toPlainText().split(QLatin1Char('\n')).size(), 6);
        QCOMPARE(textColour(box()), kGrey);

        // Line breaks are not spaces.
        f->focusIn(box());
        box()->setPlainText(u8("\n\n"));
        f->focusOut(box());
        QCOMPARE(box()->toPlainText(), u8("\n\n"));
    }

    void importStoresTheLinesUnderTheChosenItem() {
        f->addItems({"A", "B"});
        choose(1);
        importText(u8("s1 n1\ns2\ns3  x\n s4\ns5 n5 extra\ns1 n6\n"));
        QCOMPARE(f->secretsOf("B"), (Strings{"s1", "s2", "s3", "", "s5", "s1"}));
        QCOMPARE(f->secretsOf("A"), Strings{});
        QCOMPARE(rows(), (std::vector<Row>{{u8("n1"), u8("s1"), u8("1")},
                                           {u8("0"), u8("s2"), u8("2")},
                                           {QString(), u8("s3"), u8("3")},
                                           {u8("s4"), QString(), u8("4")},
                                           {u8("n5"), u8("s5"), u8("5")},
                                           {u8("n6"), u8("s1"), u8("6")}}));
        // The box is emptied and, being empty, shows the hint again.
        QCOMPARE(box()->toPlainText().split(QLatin1Char('\n')).size(), 6);
        QCOMPARE(textColour(box()), kGrey);
        QVERIFY(f->prompts.shown.empty());
    }

    void hintAndEmptyBoxImportNothing() {
        f->addItems({"A"});
        choose(0);
        f->child<QPushButton>("按钮6")->click();  // the hint is still shown
        importText(QString());
        QCOMPARE(f->secretsOf("A"), Strings{});
        QCOMPARE(listStockCards(*f->store, "").value().size(), size_t(0));
    }

    void withoutAChoiceAnImportIsRefusedAndTheTextKept() {
        f->addItems({"A"});
        importText(u8("s1 n1"));
        QCOMPARE(f->secretsOf(""), Strings{});
        QCOMPARE(f->secretsOf("A"), Strings{});
        QCOMPARE(box()->toPlainText(), u8("s1 n1"));
        QCOMPARE(f->prompts.shown.size(), size_t(1));
        QCOMPARE(f->prompts.shown[0].title, u8("失败"));
        QVERIFY(f->prompts.shown[0].text.contains(u8("发货宝贝")));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::Error);
        // Once an item is chosen the same text goes in under it.
        choose(0);
        f->child<QPushButton>("按钮6")->click();
        QCOMPARE(f->secretsOf("A"), Strings{"s1"});
    }

    // A card already in stock or twice in the paste, or sealed text read
    // back from a backup: nothing goes in, the lines are named, the text stays.
    void repeatedCardsAndSealedTextAreRefusedNamingTheirLines() {
        f->addItems({"A"});
        f->addCards("A", {"a1"});
        choose(0);
        const struct {
            QString text;
            QString named;
        } cases[] = {
            {u8("x1 n1\nx2 no-a1\n"), u8("第 2 行（卡号 no-a1）：库存中已有这张卡（第 1 条）")},
            {u8("x1 n1\n\nx3 n1\n"), u8("第 3 行（卡号 n1）：与第 1 行重复")},
            {u8("x1 n1\nv2:") + QString(56, QLatin1Char('A')) + u8(" 9\n"), u8("第 2 行：是加密后的文本")},
        };
        for (const auto& c : cases) {
            f->prompts.shown.clear();
            importText(c.text);
            QCOMPARE(f->secretsOf("A"), Strings{"a1"});
            QCOMPARE(box()->toPlainText(), c.text);
            QCOMPARE(f->prompts.shown.size(), size_t(1));
            QVERIFY2(f->prompts.shown[0].text.contains(c.named), qPrintable(f->prompts.shown[0].text));
            box()->clear();
        }
    }

    void pickingAnItemShowsItsCardsOnly() {
        f->addItems({"A", "B"});
        f->addCards("A", {"a1"});
        f->addCards("B", {"b1", "b2"});
        choose(1);
        QCOMPARE(rows(), (std::vector<Row>{{u8("no-b1"), u8("b1"), u8("2")}, {u8("no-b2"), u8("b2"), u8("3")}}));
        auto* choice = f->child<QComboBox>("组合框1");
        // Refilling the choices (every refresh does) keeps the chosen item by
        // name, wherever it now stands, and the rows as they were.
        f->page->loadStockItemChoices();
        QCOMPARE(choice->currentText(), u8("B"));
        QVERIFY(removeMonitoredItems(*f->store, {{1, "A"}}));
        QVERIFY(addMonitoredItem(*f->store, "C"));
        f->page->loadStockItemChoices();
        QCOMPARE(choice->currentIndex(), 0);
        QCOMPARE(choice->currentText(), u8("B"));
        QCOMPARE(rows().size(), size_t(2));
        // An import after the refresh goes under the item still chosen.
        importText(u8("b3 n3"));
        QCOMPARE(f->secretsOf("B"), (Strings{"b1", "b2", "b3"}));

        // The chosen item gone: nothing is chosen and its cards are not shown.
        QVERIFY(removeMonitoredItems(*f->store, {{1, "B"}}));
        f->page->loadStockItemChoices();
        QCOMPARE(choice->currentIndex(), -1);
        QCOMPARE(rows().size(), size_t(0));
    }

    void deleteRemovesExactlyTheSelectedRows() {
        f->addItems({"A"});
        f->addCards("A", {"c1", "c2", "c3", "c4", "c5", "c6"});
        choose(0);
        selectRows({0, 2, 5});
        f->prompts.confirmations = {true};
        f->child<QPushButton>("超级按钮9")->click();
        QCOMPARE(f->prompts.confirmed.size(), size_t(1));
        QCOMPARE(f->prompts.confirmed[0].title, u8("删除库存"));
        QVERIFY(f->prompts.confirmed[0].text.contains(u8("“A”的 3 张")));
        QCOMPARE(f->secretsOf("A"), (Strings{"c2", "c4", "c5"}));
        QCOMPARE(rows().size(), size_t(3));
        QCOMPARE(rows()[0].sqlid, u8("1"));

        list()->clearSelection();
        f->child<QPushButton>("超级按钮9")->click();
        QCOMPARE(f->secretsOf("A"), (Strings{"c2", "c4", "c5"}));
        QVERIFY(f->prompts.shown.empty());
        QCOMPARE(f->prompts.confirmed.size(), size_t(1));
    }

    void cancelledDeleteKeepsTheCards() {
        f->addItems({"A"});
        f->addCards("A", {"c1", "c2"});
        choose(0);
        selectRows({1});
        f->child<QPushButton>("超级按钮9")->click();
        QCOMPARE(f->prompts.confirmed.size(), size_t(1));
        QVERIFY(f->prompts.confirmed[0].text.contains(u8("“A”的 1 张")));
        QCOMPARE(f->secretsOf("A"), (Strings{"c1", "c2"}));
        QCOMPARE(rows().size(), size_t(2));
    }

    void deleteStaysExactAfterTheDeliveryTookCards() {
        f->addItems({"A", "B"});
        f->addCards("A", {"a1", "a2", "a3", "a4", "a5"});
        f->addCards("B", {"b1"});
        choose(0);
        // The delivery takes the first card after the list was loaded: every
        // record number the list shows now points one card further on.
        StockCard taken;
        QVERIFY(takeStockCard(*f->store, "A", taken));
        QCOMPARE(taken.cardSecret, std::string("a1"));

        selectRows({2, 3, 4});  // a3, a4, a5
        f->prompts.confirmations = {true, true};
        f->child<QPushButton>("超级按钮9")->click();
        QCOMPARE(f->secretsOf("A"), Strings{"a2"});
        QCOMPARE(f->secretsOf("B"), Strings{"b1"});

        // Selecting a card that is already gone removes nothing else.
        f->addCards("A", {"a6"});
        f->page->loadStockList();
        QVERIFY(takeStockCard(*f->store, "A", taken));  // a2
        selectRows({0});                                // shows a2
        f->child<QPushButton>("超级按钮9")->click();
        QCOMPARE(f->secretsOf("A"), Strings{"a6"});
        QCOMPARE(f->secretsOf("B"), Strings{"b1"});
    }

    void aSealedListShowsThePlainCodesAndMarksAChangedCell() {
        f->addItems({"A", "B"});
        std::vector<std::string> secrets;
        for (int i = 0; i < 300; ++i) secrets.push_back("c" + std::to_string(i));
        f->addCards("A", secrets);
        f->addCards("B", {"b1"});
        f->store->setCardKey(std::make_shared<const CardKey>(*CardKey::fromBytes(std::string(CardKey::kSize, 's'))));
        QVERIFY(sealCardTables(*f->store));
        std::vector<UnreadableCard> reported;
        f->store->setUnreadableCardListener([&](const UnreadableCard& c) { reported.push_back(c); });
        // Changed by hand: the second card's secret (shown at once) and the
        // last card's number (far below the first screen).
        {
            auto db = sqlite::Database::open(f->store->pathOf(tables::stockCards()), 1000);
            QVERIFY(db.exec(R"(UPDATE records SET "宝贝卡密" = substr("宝贝卡密", 1, 10) || 'AAAA' ||)"
                            R"( substr("宝贝卡密", 15) WHERE seq = (SELECT seq FROM records ORDER BY seq)"
                            R"( LIMIT 1 OFFSET 1))"));
            QVERIFY(db.exec(R"(UPDATE records SET "宝贝卡号" = 'v1:' || substr("宝贝卡号", 5))"
                            R"( WHERE seq = (SELECT max(seq) FROM records WHERE "宝贝名称" = 'A'))"));
        }

        choose(0);
        QCOMPARE(list()->model()->rowCount(), 300);
        list()->viewport()->repaint();
        // What the first screen shows opened; of the changed cells only its own told.
        QCOMPARE(reported.size(), size_t(1));
        QCOMPARE(reported[0].field, std::string("宝贝卡密"));
        QCOMPARE(reported[0].recordNumber, 2LL);
        const QString unreadable = QString::fromUtf8(kUnreadableCardText);
        auto shown = rows();
        QCOMPARE(shown[0], (Row{u8("no-c0"), u8("c0"), u8("1")}));
        QCOMPARE(shown[1], (Row{u8("no-c1"), unreadable, u8("2")}));
        QCOMPARE(shown[150], (Row{u8("no-c150"), u8("c150"), u8("151")}));
        QCOMPARE(shown[299], (Row{unreadable, u8("c299"), u8("300")}));
        QCOMPARE(reported.size(), size_t(2));
        // Shown again (scrolled to, repainted), a cell is neither opened nor told anew.
        list()->scrollToBottom();
        list()->viewport()->repaint();
        QCOMPARE(rows(), shown);
        QCOMPARE(reported.size(), size_t(2));

        // Deleting from a sealed list removes the rows' own cards.
        selectRows({0, 299});
        f->prompts.confirmations = {true};
        f->child<QPushButton>("超级按钮9")->click();
        const auto left = f->secretsOf("A");
        QCOMPARE(left.size(), size_t(298));
        QCOMPARE(left[1], std::string("c2"));
        QCOMPARE(left.back(), std::string("c298"));
        QCOMPARE(rows().front(), (Row{u8("no-c1"), unreadable, u8("1")}));
        QCOMPARE(f->secretsOf("B"), Strings{"b1"});
    }

    // The key missing for a moment (another instance restoring it, a keyring
    // locked): the cells show 【卡密无法解密】 meanwhile, and their codes once
    // the key is back, without a reload of the list and without a report.
    void aSealedListOpensItsCellsOnceTheKeyIsBack() {
        f->addItems({"A"});
        std::vector<std::string> secrets;
        for (int i = 0; i < 300; ++i) secrets.push_back("c" + std::to_string(i));
        f->addCards("A", secrets);
        const auto key = std::make_shared<const CardKey>(*CardKey::fromBytes(std::string(CardKey::kSize, 's')));
        f->store->setCardKey(key);
        QVERIFY(sealCardTables(*f->store));
        std::vector<UnreadableCard> reported;
        f->store->setUnreadableCardListener([&](const UnreadableCard& c) { reported.push_back(c); });
        // The list as the page keeps it, read while the key is there; its
        // cells are opened only when first shown.
        StockListModel model(f->context);
        QVERIFY(model.loadCardsOfItem(*f->store, "A"));
        QCOMPARE(model.rowCount(), 300);
        auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };

        f->store->setCardKey(nullptr);
        const QString unreadable = QString::fromUtf8(kUnreadableCardText);
        QCOMPARE(cell(299, StockListModel::NumberColumn), unreadable);
        QCOMPARE(cell(299, StockListModel::SecretColumn), unreadable);

        f->store->setCardKey(key);
        QCOMPARE(cell(299, StockListModel::NumberColumn), u8("no-c299"));
        QCOMPARE(cell(299, StockListModel::SecretColumn), u8("c299"));
        QVERIFY(reported.empty());
    }

    void editButtonsChangeNothing() {
        f->addItems({"A"});
        f->addCards("A", {"c1", "c2"});
        choose(0);
        selectRows({0});
        f->child<QPushButton>("超级按钮6")->click();
        f->child<QPushButton>("超级按钮7")->click();
        QCOMPARE(f->secretsOf("A"), (Strings{"c1", "c2"}));
        QVERIFY(f->prompts.asked.empty());
        QVERIFY(f->prompts.shown.empty());
    }

    void takeOutButtonDiscardsTheFirstCard() {
        f->addItems({"A"});
        f->addCards("A", {"c1", "c2"});
        choose(0);
        f->child<QPushButton>("按钮1")->click();
        QCOMPARE(f->secretsOf("A"), Strings{"c2"});
        QCOMPARE(rows().size(), size_t(2));  // no reload
    }

    void largePasteRunsBesideTheEventLoop() {
        f->addItems({"A"});
        choose(0);
        const int lines = int(CataloguePage::kBackgroundImportCards) + 500;
        QString text;
        for (int i = 0; i < lines; ++i) text += QStringLiteral("s%1 n%1\n").arg(i);
        QSignalSpy finished(f->page, &CataloguePage::stockImportFinished);
        importText(text);
        QVERIFY(f->page->isImporting());
        QVERIFY(!f->child<QPushButton>("按钮6")->isEnabled());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!f->page->isImporting());
        QVERIFY(f->child<QPushButton>("按钮6")->isEnabled());
        const auto stored = listStockCards(*f->store, "A").value();
        QCOMPARE(stored.size(), size_t(lines));
        QCOMPARE(stored.front().cardSecret, std::string("s0"));
        QCOMPARE(stored.back().cardNumber, "n" + std::to_string(lines - 1));
        QCOMPARE(list()->model()->rowCount(), lines);
        QCOMPARE(textColour(box()), kGrey);
    }

    void failedImportKeepsTheTextAndSaysSo() {
        f->addItems({"A"});
        choose(0);
        // Make the stock table unopenable: a directory where its file should be.
        const auto path = f->store->pathOf(tables::stockCards());
        std::filesystem::remove(path);
        std::filesystem::create_directories(path);
        importText(u8("s1 n1"));
        QCOMPARE(box()->toPlainText(), u8("s1 n1"));
        QCOMPARE(f->prompts.shown.size(), size_t(1));
        QCOMPARE(f->prompts.shown[0].title, u8("失败"));
        QCOMPARE(f->prompts.shown[0].icon, PromptIcon::Error);
    }
};

QTEST_MAIN(StockPageTest)
#include "stock_page_test.moc"
