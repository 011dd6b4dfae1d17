// Every page of 高级选择夹1 as the seller sees it: inside the real main window,
// at the CJK UI font, at the scale factor the run was started with
// (QT_SCALE_FACTOR). No control reaches past the area its page (or the box
// holding it) shows, no two controls of one box overlap, and the texts of
// labels and buttons fit their controls. Pages added to the tab control later
// are walked the same way. On a 1366 × 768 screen (the tests' screen) the
// window fits the screen's free area and every control can be scrolled into
// view. A picture of each page goes into the build tree.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "app/application.h"
#include "app/guarded_application.h"
#include "app/main_window.h"
#include "records/gui/offline_hosting_window.h"
#include "shell_fixture.h"

using namespace vartelo;
using namespace vartelo::test;

namespace {

QString describe(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty()) {
        if (auto* label = qobject_cast<const QLabel*>(w)) name = QLatin1Char('"') + label->text() + QLatin1Char('"');
        if (auto* button = qobject_cast<const QAbstractButton*>(w))
            name = QLatin1Char('"') + button->text() + QLatin1Char('"');
    }
    if (name.isEmpty()) name = QString::fromLatin1(w->metaObject()->className());
    return name;
}

QString rectText(const QRect& r) {
    return QStringLiteral("(%1, %2, %3 × %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The boxes whose children are controls of the page: plain widgets, frames,
// group boxes and the program's own classes built on them. The inner parts of
// Qt's controls (a list's viewport, a combo box's button) are the control's
// own business.
bool holdsControls(const QWidget* w) {
    const QMetaObject* meta = w->metaObject();
    while (meta && !QByteArray(meta->className()).startsWith('Q')) meta = meta->superClass();
    if (!meta) return false;
    const QByteArray qtClass(meta->className());
    return qtClass == "QWidget" || qtClass == "QFrame" || qtClass == "QGroupBox";
}

class PageWalk {
public:
    explicit PageWalk(QWidget* window) : m_window(window) {}

    QStringList faults;
    // Every control met, with its path, for the reachability check.
    QList<QPair<QWidget*, QString>> controls;

    void walk(QWidget* box, const QString& path) {
        QList<QWidget*> shown;
        for (QObject* o : box->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisible()) continue;
            // Placed beyond the window's width on purpose: out of the seller's view.
            if (w->mapTo(m_window, QPoint(0, 0)).x() >= m_window->width()) continue;
            shown.append(w);
        }
        for (QWidget* w : shown) {
            const QString where = path + QLatin1Char('/') + describe(w);
            if (!box->rect().contains(w->geometry())) {
                faults << QStringLiteral("%1 %2 reaches past %3 %4")
                              .arg(where, rectText(w->geometry()), describe(box), rectText(box->rect()));
            }
            checkText(w, where);
            if (holdsControls(w)) {
                walk(w, where);
            } else if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
                // A page's own scrolling part: its content is walked as a box.
                walk(area->widget(), where);
            } else {
                controls.append({w, where});
            }
        }
        for (qsizetype i = 0; i < shown.size(); ++i) {
            for (qsizetype j = i + 1; j < shown.size(); ++j) {
                if (shown[i]->geometry().intersects(shown[j]->geometry())) {
                    faults << QStringLiteral("%1: %2 %3 overlaps %4 %5")
                                  .arg(path, describe(shown[i]), rectText(shown[i]->geometry()), describe(shown[j]),
                                       rectText(shown[j]->geometry()));
                }
            }
        }
    }

private:
    void checkText(QWidget* w, const QString& where) {
        const QFontMetrics metrics = w->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText) return;
            const QRect needed =
                metrics.boundingRect(label->contentsRect(), static_cast<int>(label->alignment()), label->text());
            if (!label->contentsRect().contains(needed)) {
                faults << QStringLiteral("%1: the text needs %2 × %3, the label shows %4 × %5")
                              .arg(where)
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(label->contentsRect().width())
                              .arg(label->contentsRect().height());
            }
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            if (box->text().isEmpty()) return;
            if (box->sizeHint().width() > box->width() || metrics.height() > box->height()) {
                faults << QStringLiteral("%1: the check box needs %2 × %3, it has %4 × %5")
                              .arg(where)
                              .arg(box->sizeHint().width())
                              .arg(metrics.height())
                              .arg(box->width())
                              .arg(box->height());
            }
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            const int width = metrics.horizontalAdvance(button->text()) + 4;
            if (width > button->width() || metrics.height() > button->height()) {
                faults << QStringLiteral("%1: the text needs %2 × %3, the button is %4 × %5")
                              .arg(where)
                              .arg(width)
                              .arg(metrics.height())
                              .arg(button->width())
                              .arg(button->height());
            }
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
            if (metrics.height() > w->height()) {
                faults << QStringLiteral("%1: a line of text is %2 high, the box %3")
                              .arg(where)
                              .arg(metrics.height())
                              .arg(w->height());
            }
        }
    }

    QWidget* m_window;
};

// Scrolled into view by every scrolling area around it, a control shows
// inside each of them: the seller can reach it on any screen. A control
// larger than a view needs its top-left part in view.
QStringList unreachable(const QList<QPair<QWidget*, QString>>& controls) {
    QStringList faults;
    for (const auto& [control, where] : controls) {
        QList<QScrollArea*> areas;
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up)) areas.append(area);
        // The innermost first. The whole control, not ensureWidgetVisible: for a
        // text box that brings only its cursor into view.
        for (QScrollArea* area : areas) {
            if (!area->widget()) continue;
            const QPoint centre = control->mapTo(area->widget(), control->rect().center());
            area->ensureVisible(centre.x(), centre.y(), control->width() / 2 + 1, control->height() / 2 + 1);
        }
        for (QScrollArea* area : areas) {
            QWidget* view = area->viewport();
            QRect shown(control->mapTo(view, QPoint(0, 0)), control->size());
            shown.setSize(shown.size().boundedTo(view->size()));
            if (!view->rect().contains(shown)) {
                faults << QStringLiteral("%1 %2 cannot be brought into view in %3 %4")
                              .arg(where, rectText(shown), area->objectName(), rectText(view->rect()));
            }
        }
        if (!control->isVisible()) faults << QStringLiteral("%1 is hidden").arg(where);
    }
    return faults;
}

QString scaleName() {
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(factor);
}

}  // namespace

class PageGeometryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyPageFitsInsideTheMainWindow();
    void offlineHostingWindowShowsEveryControlWhole();
};

void PageGeometryTest::everyPageFitsInsideTheMainWindow() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTabWidget* tabs = w->tabs();

    QStringList faults;
    PageWalk walk0(w);
    // The window fits the screen's free area, frame included, once framed.
    QTest::qWait(50);
    QScreen* screen = w->screen();
    qInfo("screen %s at scale %s: free area %s, window %s", qPrintable(screen->name()), qPrintable(scaleName()),
          qPrintable(rectText(screen->availableGeometry())), qPrintable(rectText(w->frameGeometry())));
    if (!screen->availableGeometry().contains(w->frameGeometry())) {
        faults << QStringLiteral("the window %1 reaches past the screen's free area %2")
                      .arg(rectText(w->frameGeometry()), rectText(screen->availableGeometry()));
    }
    // The tab control itself stands whole in the window's client area.
    if (!w->clientArea()->rect().contains(tabs->geometry())) {
        faults << QStringLiteral("高级选择夹1 %1 reaches past the client area %2")
                      .arg(rectText(tabs->geometry()), rectText(w->clientArea()->rect()));
    }
    // The button row, whatever the window's size.
    for (auto* button : w->clientArea()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->isVisible()) walk0.controls.append({button, QStringLiteral("按钮行/") + button->objectName()});
    }
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->tabBar()->rect().contains(tabs->tabBar()->tabRect(i))) {
            faults << QStringLiteral("the tab \"%1\" is cut off").arg(tabs->tabText(i));
        }
    }

    const QString shots = QDir(qEnvironmentVariable("VARTELO_BUILD_DIR", QDir::currentPath()))
                              .filePath(QStringLiteral("page-pictures/scale-") + scaleName());
    QDir().mkpath(shots);
    PageWalk walk(w);
    faults << unreachable(walk0.controls);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setTabEnabled(i, true);
        tabs->setCurrentIndex(i);
        QWidget* page = tabs->widget(i);
        QTest::qWait(20);
        QVERIFY(page->isVisible());
        // The page shows what lies inside the tab control's frame.
        const QRect shown(page->mapTo(tabs, QPoint(0, 0)), page->size());
        if (!tabs->rect().contains(shown)) {
            faults << QStringLiteral("page \"%1\" %2 reaches past the tab control %3")
                          .arg(tabs->tabText(i), rectText(shown), rectText(tabs->rect()));
        }
        walk.walk(page, tabs->tabText(i));
        faults << unreachable(walk.controls);
        walk.controls.clear();
        // The picture shows the page as it opens, scrolled to the top.
        if (auto* area = w->findChild<QScrollArea*>(QStringLiteral("主窗口滚动区"))) {
            area->verticalScrollBar()->setValue(0);
            area->horizontalScrollBar()->setValue(0);
        }
        w->grab().save(QDir(shots).filePath(QStringLiteral("%1-%2.png").arg(i).arg(tabs->tabText(i))));
    }
    // The status bar's panes, side by side and whole, at the same font.
    walk.walk(w->statusBar(), QStringLiteral("状态条1"));
    walk.controls.clear();  // the status bar is never scrolled away
    faults << walk.faults;
    qInfo("pictures of the pages at scale %s: %s", qPrintable(scaleName()), qPrintable(shots));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
}

void PageGeometryTest::offlineHostingWindowShowsEveryControlWhole() {
    ShellFixture f;
    QVERIFY(f.startWithClient());
    f.application().openOfflineHosting();
    QWidget* hosting = f.application().offlineHostingWindow();
    QVERIFY(hosting);
    QVERIFY(QTest::qWaitForWindowExposed(hosting));
    PageWalk walk(hosting);
    walk.walk(hosting, hosting->windowTitle());
    // Captions and boxes line up: one column of boxes of one width, the
    // captions' right edges in one line, each caption centred on its box.
    const std::pair<const char*, const char*> rows[] = {
        {"标签2", "编辑框1"}, {"标签3", "编辑框2"}, {"标签1", "编辑框3"}};
    const QRect firstBox = child<QWidget>(hosting, "编辑框1")->geometry();
    const QRect firstCaption = child<QWidget>(hosting, "标签2")->geometry();
    for (const auto& [captionName, boxName] : rows) {
        const QRect caption = child<QWidget>(hosting, captionName)->geometry();
        const QRect box = child<QWidget>(hosting, boxName)->geometry();
        const QString name = QString::fromUtf8(captionName) + QLatin1Char('/') + QString::fromUtf8(boxName);
        if (caption.center().y() != box.center().y())
            walk.faults << QStringLiteral("%1: caption %2 is not on its box's line %3")
                               .arg(name, rectText(caption), rectText(box));
        if (caption.right() >= box.left())
            walk.faults
                << QStringLiteral("%1: caption %2 runs into its box %3").arg(name, rectText(caption), rectText(box));
        if (box.left() != firstBox.left() || box.width() != firstBox.width())
            walk.faults
                << QStringLiteral("%1: box %2 is out of the column %3").arg(name, rectText(box), rectText(firstBox));
        if (caption.right() != firstCaption.right())
            walk.faults << QStringLiteral("%1: caption %2 ends apart from %3")
                               .arg(name, rectText(caption), rectText(firstCaption));
    }
    const QString shots = QDir(qEnvironmentVariable("VARTELO_BUILD_DIR", QDir::currentPath()))
                              .filePath(QStringLiteral("page-pictures/scale-") + scaleName());
    QDir().mkpath(shots);
    hosting->grab().save(QDir(shots).filePath(QStringLiteral("离线托管窗口.png")));
    QVERIFY2(walk.faults.isEmpty(), qPrintable(QStringLiteral("\n") + walk.faults.join(QLatin1Char('\n'))));
}

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The seller's machine shows the program in its CJK UI font, 9 points.
    if (!QFontDatabase::families().contains(QStringLiteral("WenQuanYi Zen Hei"))) {
        qCritical("the font WenQuanYi Zen Hei (fonts-wqy-zenhei) is not installed");
        return 1;
    }
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Zen Hei"), 9));
    PageGeometryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "page_geometry_test.moc"
