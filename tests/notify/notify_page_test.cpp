// 提醒设置 on the real widgets, offscreen, with a real Secret Service: the test
// runs itself again inside a private D-Bus session whose gnome-keyring is
// unlocked with a test password, in run-isolated's temporary HOME.

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "health/event_log.h"
#include "health/health_monitor.h"
#include "notify/gui/notify_service.h"
#include "notify/gui/notify_settings_page.h"
#include "robot_receiver.h"
#include "store/settings_file.h"
#include "ui/keychain_secret_store.h"

namespace vartelo::notify {

namespace fs = std::filesystem;
using test::Robot;
using test::RobotReceiver;

namespace {
const std::string kSecret = "SECd1n9-s1gn-5ecret-4a7b";

std::string slurp(const fs::path& dir) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
    }
    return all;
}
}  // namespace

class NotifyPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savesSecretsInTheKeyringOnlyAndSendsThroughThem();
    void clicksOnAHangingTestAddNoThreads();
};

namespace {
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}
}  // namespace

// 测试 against a robot that never answers, clicked again and again: the
// clicks add no thread and no request, and the page goes at once.
void NotifyPageTest::clicksOnAHangingTestAddNoThreads() {
    fs::path dir = fs::temp_directory_path() / ("vartelo-notify-hang-" + std::to_string(getpid()));
    fs::create_directories(dir);
    RobotReceiver robot(Robot::WeCom);
    robot.setMode(RobotReceiver::Mode::Hang);
    SettingsFile settings(dir / "设置保存文件.ini");
    HealthMonitor health;
    KeychainSecretStore secrets(QStringLiteral("VarteloTest"));
    QueueOptions options;
    options.transfer.timeoutSeconds = 600;
    {
        NotifyService service(health, settings, secrets, nullptr, nullptr, options);
        NotifySettingsPage page(service);
        page.show();
        page.findChild<QLineEdit*>(QStringLiteral("提醒_地址_wecom"))->setText(QString::fromStdString(robot.url()));
        auto* button = page.findChild<QPushButton*>(QStringLiteral("提醒_测试_wecom"));
        auto* status = page.findChild<QLabel*>(QStringLiteral("提醒_状态_wecom"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(robot.count(), std::size_t{1}, 10000);
        const std::size_t before = threadCount();
        for (int i = 0; i < 10; ++i) QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(threadCount(), before);
        QCOMPARE(robot.count(), std::size_t{1});
        QCOMPARE(status->text(), QStringLiteral("正在发送测试消息…"));
    }
    robot.release();
    fs::remove_all(dir);
}

void NotifyPageTest::savesSecretsInTheKeyringOnlyAndSendsThroughThem() {
    fs::path dir = fs::temp_directory_path() / ("vartelo-notify-page-" + std::to_string(getpid()));
    fs::create_directories(dir);
    RobotReceiver robot(Robot::DingTalk, kSecret);
    const std::string hook = robot.url();

    SettingsFile settings(dir / "设置保存文件.ini");
    HealthMonitor health;
    KeychainSecretStore secrets(QStringLiteral("VarteloTest"));
    QueueOptions quick;
    quick.retryDelay = std::chrono::milliseconds(10);
    quick.transfer.timeoutSeconds = 3;
    {
        EventLog log(dir / "log");
        NotifyService service(health, settings, secrets, &log, nullptr, quick);
        NotifySettingsPage page(service);
        page.show();

        auto* enable = page.findChild<QCheckBox*>(QStringLiteral("提醒_启用_dingtalk"));
        auto* address = page.findChild<QLineEdit*>(QStringLiteral("提醒_地址_dingtalk"));
        auto* secret = page.findChild<QLineEdit*>(QStringLiteral("提醒_密钥_dingtalk"));
        auto* reminder = page.findChild<QSpinBox*>(QStringLiteral("提醒_间隔"));
        QVERIFY(enable && address && secret && reminder);
        QCOMPARE(address->echoMode(), QLineEdit::Password);
        QCOMPARE(secret->echoMode(), QLineEdit::Password);
        QCOMPARE(reminder->value(), 60);

        // 测试 with what is typed, before anything is saved.
        enable->setChecked(true);
        address->setText(QString::fromStdString(hook));
        secret->setText(QString::fromStdString(kSecret));
        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("提醒_测试_dingtalk")), Qt::LeftButton);
        auto* status = page.findChild<QLabel*>(QStringLiteral("提醒_状态_dingtalk"));
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("测试成功")), 10000);
        QCOMPARE(robot.count(), std::size_t{1});
        QCOMPARE(QString::fromStdString(robot.received()[0].verdict), QString());

        QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("提醒_保存")), Qt::LeftButton);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("提醒_保存结果"))->text(), QStringLiteral("已保存"));
        // Saved secrets leave the fields; the page only says they are there.
        QVERIFY(address->text().isEmpty());
        QVERIFY(!address->placeholderText().isEmpty());

        // A problem goes out through the saved channel, signed.
        health.begin(ProblemKind::LoginEnded, {}, "登录失效，请重新登录淘宝");
        QTRY_COMPARE_WITH_TIMEOUT(robot.count(), std::size_t{2}, 10000);
        QCOMPARE(QString::fromStdString(robot.received()[1].verdict), QString());

        // A failing robot shows on the page, not in a message box.
        robot.setMode(RobotReceiver::Mode::Refuse);
        health.begin(ProblemKind::TablesUnopenable, {}, "卡密数据表无法打开，本轮未发货");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("最近一次发送失败：")), 15000);
        QVERIFY(!status->text().contains(QString::fromStdString(kSecret)));
        log.flush();
    }

    // In the keyring, read back by a store of its own.
    KeychainSecretStore again(QStringLiteral("VarteloTest"));
    QCOMPARE(QString::fromStdString(again.read(webhookSecretName(ChannelType::DingTalk)).value),
             QString::fromStdString(hook));
    QCOMPARE(QString::fromStdString(again.read(signingSecretName(ChannelType::DingTalk)).value),
             QString::fromStdString(kSecret));

    // Nowhere in the settings file or the log: neither the address with its
    // key, nor the key alone, nor the signing secret.
    std::string files = slurp(dir);
    QVERIFY(files.find("启用_dingtalk=1") != std::string::npos);
    const std::string key = hook.substr(hook.find("access_token=") + 13);
    QVERIFY(files.find(kSecret) == std::string::npos);
    QVERIFY(files.find(key) == std::string::npos);
    fs::remove_all(dir);
}

}  // namespace vartelo::notify

int main(int argc, char** argv) {
    // Without a keyring of its own yet: start over inside a private D-Bus
    // session that has one.
    if (!std::getenv("VARTELO_KEYRING_READY")) {
        std::string script = std::string(VARTELO_SOURCE_DIR) + "/tests/notify/with-keyring";
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                const_cast<char*>("/bin/sh"), script.data()};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp(args[0], args.data());
        perror("dbus-run-session");
        return 2;
    }
    QApplication app(argc, argv);
    vartelo::notify::NotifyPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "notify_page_test.moc"
