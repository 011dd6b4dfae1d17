// The offline hosting window offscreen, reading a real settings file in a temp
// data directory.

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "records/gui/offline_hosting_window.h"
#include "records_test_support.h"

using namespace vartelo;
using vartelo::test::Fixture;

namespace {

QString boxText(QWidget& window, const char* name) {
    auto* box = window.findChild<QLineEdit*>(QString::fromUtf8(name));
    return box ? box->text() : QStringLiteral("<missing>");
}

QStringList addresses(QWidget& window) {
    return {boxText(window, "编辑框1"), boxText(window, "编辑框2"), boxText(window, "编辑框3")};
}

}  // namespace

class OfflineHostingTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Fixture> f;

    void setSite(const std::string& address) { QVERIFY(writeSetting(*f->settings, keys::siteAddress, address)); }

private Q_SLOTS:
    void init() { f = std::make_unique<Fixture>(); }
    void cleanup() { f.reset(); }

    void addressesOnOpeningAndAfterRefresh_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("onOpening");
        QTest::addColumn<QStringList>("afterRefresh");
        QTest::newRow("plain address") << QStringLiteral("http://ka.example.cn")
                                       << QStringList{QStringLiteral("http://ka.example.cn"),
                                                      QStringLiteral("http://ka.example.cn/admin0"),
                                                      QStringLiteral("http://ka.example.cn/U/")}
                                       << QStringList{QStringLiteral("http://ka.example.cn"),
                                                      QStringLiteral("http://ka.example.cn/admin0/"),
                                                      QStringLiteral("http://ka.example.cn/U/")};
        QTest::newRow("address ending in a slash")
            << QStringLiteral("http://ka.example.cn/")
            << QStringList{QStringLiteral("http://ka.example.cn/"), QStringLiteral("http://ka.example.cn//admin0"),
                           QStringLiteral("http://ka.example.cn//U/")}
            << QStringList{QStringLiteral("http://ka.example.cn/"), QStringLiteral("http://ka.example.cn//admin0/"),
                           QStringLiteral("http://ka.example.cn//U/")};
    }
    void addressesOnOpeningAndAfterRefresh() {
        QFETCH(QString, site);
        QFETCH(QStringList, onOpening);
        QFETCH(QStringList, afterRefresh);
        setSite(site.toStdString());
        OfflineHostingWindow window(f->context, {});
        QCOMPARE(addresses(window), onOpening);
        window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        QCOMPARE(addresses(window), afterRefresh);
        window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        QCOMPARE(addresses(window), afterRefresh);
    }

    void missingSettingsFileGivesTheBarePaths() {
        QVERIFY(!std::filesystem::exists(f->settings->path()));
        OfflineHostingWindow window(f->context, {});
        QCOMPARE(addresses(window), (QStringList{QString(), QStringLiteral("/admin0"), QStringLiteral("/U/")}));
        window.refresh();
        QCOMPARE(addresses(window), (QStringList{QString(), QStringLiteral("/admin0/"), QStringLiteral("/U/")}));
        QVERIFY(!std::filesystem::exists(f->settings->path()));
    }

    void refreshReadsTheSettingsAgainAndOverwritesEdits() {
        setSite("http://old.cn");
        OfflineHostingWindow window(f->context, {});
        window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("typed by hand"));
        window.findChild<QLineEdit*>(QStringLiteral("编辑框3"))->setText(QStringLiteral("typed too"));
        setSite("http://new.cn");
        window.refresh();
        QCOMPARE(addresses(window),
                 (QStringList{QStringLiteral("http://new.cn"), QStringLiteral("http://new.cn/admin0/"),
                              QStringLiteral("http://new.cn/U/")}));
        // The edits were never stored.
        QCOMPARE(readSetting(*f->settings, keys::siteAddress), std::string("http://new.cn"));
    }

    void adminNoticeShowsTheConfiguredCredentials() {
        {
            OfflineHostingWindow window(f->context, {});
            const QString text = window.findChild<QLabel*>(QStringLiteral("标签5"))->text();
            QVERIFY(text.contains(QString::fromUtf8(keys::siteAdminAccount.defaultValue)));
            QVERIFY(text.contains(QString::fromUtf8(keys::siteAdminPassword.defaultValue)));
            QVERIFY(text.endsWith(QStringLiteral("请尽快修改")));
        }
        QVERIFY(writeSetting(*f->settings, keys::siteAdminAccount, "boss"));
        QVERIFY(writeSetting(*f->settings, keys::siteAdminPassword, "k9z"));
        OfflineHostingWindow window(f->context, {});
        const QString text = window.findChild<QLabel*>(QStringLiteral("标签5"))->text();
        QVERIFY(text.contains(QStringLiteral("boss")));
        QVERIFY(text.contains(QStringLiteral("k9z")));
        QVERIFY(!text.contains(QString::fromUtf8(keys::siteAdminPassword.defaultValue)));
        QVERIFY(text.endsWith(QStringLiteral("请尽快修改")));
    }

    void controlsStandAtTheirPlaces() {
        struct Place {
            const char* name;
            QRect rect;
            const char* text;  // nullptr: filled at run time
        };
        // Captions in one right-aligned column, boxes in one column of one
        // width, each caption on its box's line.
        const Place places[] = {
            {"标签6", {16, 8, 536, 40}, nullptr},
            {"标签2", {8, 56, 160, 32}, "提卡网站："},
            {"编辑框1", {176, 56, 368, 32}, nullptr},
            {"标签3", {8, 96, 160, 32}, "后台管理："},
            {"编辑框2", {176, 96, 368, 32}, nullptr},
            {"标签1", {8, 136, 160, 32}, "淘宝应用回调URL应填写："},
            {"编辑框3", {176, 136, 368, 32}, nullptr},
            {"标签5", {176, 176, 368, 24}, nullptr},
            {"标签4", {8, 208, 456, 32}, "提示：请登录网站进行离线托管，第一次使用请按刷新"},
            {"按钮1", {472, 208, 72, 32}, "刷新"},
        };
        OfflineHostingWindow window(f->context, {});
        QCOMPARE(window.windowTitle(), QStringLiteral("离线托管"));
        for (const Place& place : places) {
            auto* control = window.findChild<QWidget*>(QString::fromUtf8(place.name));
            QVERIFY2(control, place.name);
            QCOMPARE(control->geometry(), place.rect);
            if (!place.text) continue;
            if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), QString::fromUtf8(place.text));
            if (auto* button = qobject_cast<QPushButton*>(control))
                QCOMPARE(button->text(), QString::fromUtf8(place.text));
        }
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("标签6"))->text(), deliveryStoppedNotice());
        QVERIFY(deliveryStoppedNotice().startsWith(QStringLiteral("自动发货已停止")));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.frameGeometry().size(), QSize(568, 306));
    }

    void closingCallsBackFirstThenGoes() {
        int calls = 0;
        bool shownDuringCall = false;
        QPointer<OfflineHostingWindow> window;
        window = new OfflineHostingWindow(f->context, [&] {
            ++calls;
            shownDuringCall = window && window->isVisible();
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        QVERIFY(window->close());
        QCOMPARE(calls, 1);
        QVERIFY(shownDuringCall);
        QTRY_VERIFY(window.isNull());
        QCOMPARE(calls, 1);
    }
};

QTEST_MAIN(OfflineHostingTest)
#include "offline_hosting_test.moc"
