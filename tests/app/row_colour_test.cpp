// Alternating row colours: the registry's entries and the colours actually
// painted on real list views.

#include <QAbstractItemView>
#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include "app/main_window.h"
#include "app/row_colour_registry.h"
#include "shell_fixture.h"

using namespace vartelo;
using namespace vartelo::test;

namespace {

const QColor kBase(10, 200, 10);
const QColor kText(220, 0, 0);
const QColor kOdd(10, 10, 200);

struct Host {
    QWidget window;
    QTreeWidget* view;
    explicit Host(int rows) : view(new QTreeWidget(&window)) {
        window.setObjectName(QStringLiteral("MainWindow"));
        view->setObjectName(QStringLiteral("超级列表框1"));
        view->setColumnCount(2);
        view->setRootIsDecorated(false);
        QPalette p = view->palette();
        p.setColor(QPalette::Base, kBase);
        p.setColor(QPalette::Text, kText);
        view->setPalette(p);
        QFont font = view->font();
        font.setPixelSize(22);
        font.setBold(true);
        view->setFont(font);
        for (int i = 0; i < rows; ++i) {
            new QTreeWidgetItem(view, {QStringLiteral("MMMMMM"), QStringLiteral("HHHH")});
        }
        window.resize(400, 300);
        view->setGeometry(0, 0, 400, 300);
        view->setColumnWidth(0, 200);
        window.show();
    }
};

// The background of a row, read right of its text, and whether the text colour
// appears in the row.
struct RowLook {
    QColor background;
    bool hasText;
};

RowLook lookOfRow(QTreeWidget* view, int row) {
    const QImage image = view->viewport()->grab().toImage();
    const QRect rect = view->visualItemRect(view->topLevelItem(row));
    RowLook look{image.pixelColor(rect.left() + 195, rect.center().y()), false};
    for (int x = rect.left(); x < rect.left() + 190 && !look.hasText; ++x) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 80 && c.blue() < 80) {
                look.hasText = true;
                break;
            }
        }
    }
    return look;
}

}  // namespace

class RowColourTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registryKeepsOneEntryPerListView();
    void rowsAlternateByIndex();
    void secondRegistrationUpdatesTheColours();
    void unregisteredViewIsUntouched();
    void entryOutlivesTheWindow();
    void mainWindowRegistersItsListViews();
};

void RowColourTest::registryKeepsOneEntryPerListView() {
    RowColourRegistry registry;
    const ListViewId a{QStringLiteral("MainWindow"), QStringLiteral("超级列表框1")};
    const ListViewId b{QStringLiteral("MainWindow"), QStringLiteral("超级列表框2")};
    registry.put({Qt::white, Qt::gray, Qt::black, a});
    registry.put({Qt::white, Qt::gray, Qt::black, b});
    registry.put({Qt::red, Qt::green, Qt::blue, a});
    QCOMPARE(registry.entries().size(), std::size_t{2});
    QCOMPARE(registry.entries()[0].listView, a);
    QCOMPARE(registry.entries()[0].evenBackground, QColor(Qt::red));
    QCOMPARE(registry.entries()[0].oddBackground, QColor(Qt::green));
    QCOMPARE(registry.entries()[0].textColour, QColor(Qt::blue));
    QCOMPARE(registry.find(b)->evenBackground, QColor(Qt::white));
    QVERIFY(!registry.find({QStringLiteral("MainWindow"), QStringLiteral("超级列表框3")}));
}

void RowColourTest::rowsAlternateByIndex() {
    RowColourRegistry registry;
    Host host(4);
    registerRowColours(registry, &host.window, host.view, std::nullopt, kOdd);
    QCOMPARE(registry.entries().size(), std::size_t{1});
    QCOMPARE(registry.entries()[0].evenBackground, kBase);
    QCOMPARE(registry.entries()[0].textColour, kText);
    for (int row = 0; row < 4; ++row) {
        const RowLook look = lookOfRow(host.view, row);
        QCOMPARE(look.background, row % 2 == 0 ? kBase : kOdd);
        QVERIFY(look.hasText);
    }
    // The pattern follows the index: after removing row 0 the old row 1 is even.
    delete host.view->topLevelItem(0);
    QCOMPARE(lookOfRow(host.view, 0).background, kBase);
    QCOMPARE(lookOfRow(host.view, 1).background, kOdd);
}

void RowColourTest::secondRegistrationUpdatesTheColours() {
    RowColourRegistry registry;
    Host host(2);
    registerRowColours(registry, &host.window, host.view, std::nullopt, kOdd);
    const QColor even(250, 250, 0), odd(0, 250, 250);
    registerRowColours(registry, &host.window, host.view, even, odd);
    QCOMPARE(registry.entries().size(), std::size_t{1});
    QCOMPARE(lookOfRow(host.view, 0).background, even);
    QCOMPARE(lookOfRow(host.view, 1).background, odd);
}

void RowColourTest::unregisteredViewIsUntouched() {
    RowColourRegistry registry;
    Host registered(2);
    registerRowColours(registry, &registered.window, registered.view, std::nullopt, kOdd);
    Host other(2);
    other.view->setObjectName(QStringLiteral("超级列表框9"));
    QCOMPARE(lookOfRow(other.view, 1).background, kBase);
}

void RowColourTest::entryOutlivesTheWindow() {
    RowColourRegistry registry;
    {
        Host first(2);
        registerRowColours(registry, &first.window, first.view, std::nullopt, kOdd);
    }
    // A window created anew with the same names registers again: still one entry,
    // and its new view is coloured.
    Host second(2);
    const QColor odd(200, 100, 0);
    registerRowColours(registry, &second.window, second.view, std::nullopt, odd);
    QCOMPARE(registry.entries().size(), std::size_t{1});
    QCOMPARE(lookOfRow(second.view, 1).background, odd);
}

void RowColourTest::mainWindowRegistersItsListViews() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    int present = 0;
    for (const char* name : {"超级列表框1", "超级列表框2"}) {
        auto* view = child<QAbstractItemView>(w, name);
        if (!view) continue;
        ++present;
        const RowColourEntry* entry = f.application().rowColours().find(listViewIdOf(w, view));
        QVERIFY2(entry, name);
        QCOMPARE(entry->oddBackground, w->tabs()->palette().color(QPalette::Window));
        QCOMPARE(entry->evenBackground, view->palette().color(QPalette::Base));
    }
    QCOMPARE(f.application().rowColours().entries().size(), std::size_t(present));
    f.application().destroyMainWindow();
    QVERIFY(f.application().createMainWindow());
    QCOMPARE(f.application().rowColours().entries().size(), std::size_t(present));
}

std::unique_ptr<QObject> makeRowColourTest() {
    return std::make_unique<RowColourTest>();
}

#include "row_colour_test.moc"
