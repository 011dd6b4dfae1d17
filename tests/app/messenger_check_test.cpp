// The messenger client check of every main window creation, against a
// temporary XDG_DATA_HOME.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include "app/main_window.h"
#include "ui/prompts.h"
#include "shell_fixture.h"
#include "store/settings_file.h"
#include "store/tables.h"

using namespace vartelo;
using namespace vartelo::test;

class MessengerCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedClientThere();
    void staleClientRegisteredHandler();
    void clientRegisteredByTheStandIn();
    void noClientAnywhere();
    void downloadPageOnTheConfiguredHost();
    void recreationChecksAgain();
};

void MessengerCheckTest::storedClientThere() {
    ShellFixture f;
    f.installClient();
    const std::string stored = loadClientPath(*f.application().context().store);
    f.registerDesktopHandler(QStringLiteral("/opt/other/client %u"));
    QVERIFY(f.application().start());
    QVERIFY(f.prompts.shown.empty());
    QVERIFY(f.openedUrls.empty());
    QVERIFY(f.exitCodes.empty());
    QCOMPARE(loadClientPath(*f.application().context().store), stored);
}

void MessengerCheckTest::staleClientRegisteredHandler() {
    ShellFixture f;
    storeClientPath(*f.application().context().store, f.path(QStringLiteral("gone/AliIM")).toStdString());
    f.registerDesktopHandler(QStringLiteral("/opt/aliim/AliIM %u"));
    writeSetting(*f.application().context().settings, keys::senderAccount, "seller");
    QVERIFY(f.application().start());
    QCOMPARE(loadClientPath(*f.application().context().store), std::string("/opt/aliim/AliIM"));
    QVERIFY(f.prompts.shown.empty());
    QVERIFY(f.exitCodes.empty());
    // The sequence went on to its end.
    QCOMPARE(f.application().context().senderAccount, QStringLiteral("seller"));
}

// The stand-in client registers itself the way a desktop client does; a path
// with a space and a dollar sign must come back whole.
void MessengerCheckTest::clientRegisteredByTheStandIn() {
#ifndef VARTELO_IM_SIM
    QSKIP("the stand-in client is not built");
#else
    ShellFixture f;
    const QString dir = f.path(QStringLiteral("Ali Wang $1"));
    QVERIFY(QDir().mkpath(dir));
    const QString client = dir + QStringLiteral("/im-sim");
    QVERIFY(QFile::copy(QStringLiteral(VARTELO_IM_SIM), client));
    QVERIFY(QFile::setPermissions(client, QFile::permissions(client) | QFileDevice::ExeOwner));
    QProcess registration;
    registration.start(client, {QStringLiteral("register")});
    QVERIFY(registration.waitForFinished(30000));
    QCOMPARE(registration.exitCode(), 0);

    QVERIFY(f.application().start());
    QVERIFY(f.prompts.shown.empty());
    QCOMPARE(QString::fromStdString(loadClientPath(*f.application().context().store)), client);
#endif
}

void MessengerCheckTest::noClientAnywhere() {
    ShellFixture f;
    writeSetting(*f.application().context().settings, keys::senderAccount, "seller");
    QVERIFY(!f.application().start());
    QCOMPARE(f.prompts.shown.size(), std::size_t{1});
    QCOMPARE(f.prompts.shown[0].title, QStringLiteral("错误"));
    QCOMPARE(f.prompts.shown[0].text, QStringLiteral("您如果需要使用自动发货功能，请先安装 阿里旺旺(卖家版)"));
    QCOMPARE(f.prompts.shown[0].icon, PromptIcon::Error);
    QCOMPARE(f.openedUrls.size(), std::size_t{1});
    QCOMPARE(f.openedUrls[0], QUrl(QStringLiteral("http://www.taobao.com/go/chn/aliwangwang/index.php")));
    QVERIFY(f.application().ended());
    QCOMPARE(f.application().exitCode(), 0);
    QCOMPARE(f.exitCodes, std::vector<int>{0});
    QVERIFY(!f.application().mainWindow());
    // Nothing written, and the sequence stopped before the sender account.
    QCOMPARE(loadClientPath(*f.application().context().store), std::string());
    QCOMPARE(f.application().context().senderAccount, QString());
}

void MessengerCheckTest::downloadPageOnTheConfiguredHost() {
    ShellFixture f;
    writeSetting(*f.application().context().settings, keys::mainHost, "127.0.0.1:18080");
    QVERIFY(!f.application().createMainWindow());
    QCOMPARE(f.openedUrls.size(), std::size_t{1});
    QCOMPARE(f.openedUrls[0].toString(), QStringLiteral("http://127.0.0.1:18080/go/chn/aliwangwang/index.php"));
}

void MessengerCheckTest::recreationChecksAgain() {
    ShellFixture f;
    QVERIFY(f.startWithClient());
    f.application().destroyMainWindow();
    QVERIFY(QFile::remove(QString::fromStdString(loadClientPath(*f.application().context().store))));
    QVERIFY(!f.application().createMainWindow());
    QCOMPARE(f.prompts.shown.size(), std::size_t{1});
    QCOMPARE(f.exitCodes, std::vector<int>{0});
}

std::unique_ptr<QObject> makeMessengerCheckTest() {
    return std::make_unique<MessengerCheckTest>();
}

#include "messenger_check_test.moc"
