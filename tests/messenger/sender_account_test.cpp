// 确定旺旺: the sender account from 编辑框6, kept in the settings file.

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "ui/app_context.h"
#include "ui/prompts.h"
#include "messenger/gui/custom_send_window.h"
#include "messenger/in_process_window_system.h"
#include "messenger/messenger_bridge.h"
#include "store/settings_file.h"

using namespace vartelo;

class SenderAccountTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesReloadsAndConfirms_data();
    void storesReloadsAndConfirms();
    void unwritableSettingsIsNoSuccess();
};

void SenderAccountTest::storesReloadsAndConfirms_data() {
    QTest::addColumn<QString>("account");
    QTest::newRow("plain") << QStringLiteral("卖家小店");
    // The profile format trims a value at both ends, so only inner spaces are kept.
    QTest::newRow("awkward") << QStringLiteral("a&b ?c d");
    QTest::newRow("empty") << QString();
}

void SenderAccountTest::storesReloadsAndConfirms() {
    QFETCH(QString, account);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto path = SettingsFile::defaultPath(dir.path().toStdString());
    SettingsFile settings(path);
    QVERIFY(writeSetting(settings, keys::senderAccount, "previous"));
    ScriptedPrompts prompts;
    InProcessWindowSystem windows;
    MessengerBridge bridge([] { return std::string("/c"); }, windows, [](auto) {});
    bridge.setSearchBound(std::chrono::milliseconds{1});
    AppContext context;
    context.settings = &settings;
    context.prompts = &prompts;
    context.bridge = &bridge;
    context.senderAccount = QStringLiteral("previous");
    QWidget window;
    QLineEdit box(&window);
    box.setObjectName(QStringLiteral("编辑框6"));
    box.setText(account);

    confirmSenderAccount(context, &window, &box);

    QCOMPARE(context.senderAccount, account);
    QCOMPARE(QString::fromStdString(readSetting(SettingsFile(path), keys::senderAccount)), account);
    QCOMPARE(prompts.shown.size(), std::size_t{1});
    QCOMPARE(prompts.shown[0].title, QStringLiteral("恭喜您！"));
    QCOMPARE(prompts.shown[0].text, QStringLiteral("指定旺旺成功"));
    QVERIFY(prompts.shown[0].icon == PromptIcon::Exclamation);

    // The next send goes out from that account.
    CustomSendWindow send(context);
    send.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("b"));
    send.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    const auto events = windows.events();
    QVERIFY(!events.empty());
    QCOMPARE(events[0].arguments.at(0), "aliim:sendmsg?uid=cntaobao" + account.toStdString() + "&touid=cntaobaob");
}

// A settings file that cannot be written (a directory stands in its place):
// the account holds for the run, and the seller is told it was not kept.
void SenderAccountTest::unwritableSettingsIsNoSuccess() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto path = SettingsFile::defaultPath(dir.path().toStdString());
    std::filesystem::create_directories(path);
    SettingsFile settings(path);
    ScriptedPrompts prompts;
    AppContext context;
    context.settings = &settings;
    context.prompts = &prompts;
    QWidget window;
    QLineEdit box(&window);
    box.setText(QStringLiteral("卖家小店"));

    confirmSenderAccount(context, &window, &box);

    QCOMPARE(context.senderAccount, QStringLiteral("卖家小店"));
    QCOMPARE(prompts.shown.size(), std::size_t{1});
    QCOMPARE(prompts.shown[0].title, QStringLiteral("错误"));
    QVERIFY(prompts.shown[0].icon == PromptIcon::Error);
}

std::unique_ptr<QObject> makeSenderAccountTest() {
    return std::make_unique<SenderAccountTest>();
}

#include "sender_account_test.moc"
