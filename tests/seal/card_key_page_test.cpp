// The stock key in the running program, offscreen, with a real Secret Service:
// the test runs itself again inside a private D-Bus session whose gnome-keyring
// is unlocked with a test password, in run-isolated's temporary HOME.

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/guarded_application.h"
#include "delivery/gui/delivery_service.h"
#include "seal/card_key_setup.h"
#include "seal/gui/card_key_service.h"
#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tests/app/shell_fixture.h"
#include "ui/keychain_secret_store.h"

namespace vartelo {

namespace fs = std::filesystem;

namespace {

// The two files that hold card codes.
std::string tableBytes(const fs::path& dir) {
    // Concatenates the raw bytes of the two card table files in dir and skips every other file. A
    // missing file adds nothing. A substring search over the result shows whether a code lies in
    // clear anywhere in either file, and comparing two reads of an untouched folder shows whether
    // either file was rewritten.
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().u8string();
        if (name != u8"库存卡密.edb" && name != u8"已发卡密.edb") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
    }
    return all;
}

// Only visible top-level widgets with this object name count, so a window that was closed but not
// yet deleted is not found again. qobject_cast yields null for a widget of that name that is not a
// QDialog.
std::vector<QDialog*> recoveryWindows() {
    std::vector<QDialog*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("恢复密钥窗口") && w->isVisible())
            found.push_back(qobject_cast<QDialog*>(w));
    return found;
}

void closeRecoveryWindows() {
    for (QDialog* w : recoveryWindows()) w->close();
    // Flushing pending DeferredDelete events destroys any window that closing queued for deletion,
    // so the next recoveryWindows call starts from an empty list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// QTest::qExec runs the two slots in declaration order, and each builds its own ShellFixture, so
// neither depends on the other's folder.
class CardKeyPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartSealsShowsTheKeyOnceAndMovesToAnotherComputer();
    void aKeyRestoredByAnotherProgramIsTakenUpAtTheNextPass();
};

void CardKeyPageTest::firstStartSealsShowsTheKeyOnceAndMovesToAnotherComputer() {
    QString recovery;
    fs::path sealedData;
    // keep lasts the whole test, so the sealed copy made under it outlives the first fixture's
    // scope and can seed the second computer.
    QTemporaryDir keep;
    {
        test::ShellFixture f;
        // These rows are written before prepareCardKeys, so the first start has plain codes to
        // seal.
        RecordTableStore older(f.dataDir());
        QVERIFY(addMonitoredItem(older, "商品"));
        QVERIFY(addStockCards(older, {{"商品", "NUMBER-1", "SECRET-1"}, {"商品", "NUMBER-2", "SECRET-2"}}));

        f.application().prepareCardKeys();
        QVERIFY(f.startShown());
        QVERIFY(f.prompts.shown.empty());
        auto windows = recoveryWindows();
        // A first start that seals makes no prompt and shows exactly one recovery window.
        QCOMPARE(windows.size(), std::size_t{1});
        recovery = windows[0]->findChild<QPlainTextEdit*>(QStringLiteral("恢复密钥_文本"))->toPlainText();
        const auto key = keyOfRecoveryText(recovery.toStdString());
        QVERIFY(key);
        // The text in the window must parse back to the very key the store now seals with.
        QVERIFY(key->bytes() == f.application().context().store->cardKey()->bytes());
        QVERIFY(tableBytes(f.dataDir()).find("SECRET-1") == std::string::npos);
        QVERIFY(tableBytes(f.dataDir()).find("NUMBER-2") == std::string::npos);
        // The files hold neither codes in clear, yet listing through the store still opens them.
        // Index 1 is the second card added.
        QCOMPARE(listAllStockCards(*f.application().context().store).value().at(1).cardSecret, std::string("SECRET-2"));
        QTest::mouseClick(windows[0]->findChild<QPushButton*>(QStringLiteral("恢复密钥_关闭")), Qt::LeftButton);
        closeRecoveryWindows();

        // 导出恢复密钥 on the settings side: nothing without the confirmation, then the same text.
        MainWindow* window = f.application().mainWindow();
        auto* status = window->findChild<QLabel*>(QStringLiteral("卡密加密_状态"));
        QVERIFY(status && status->text().startsWith(QStringLiteral("卡号与卡密已加密保存")));
        auto* exportButton = window->findChild<QPushButton*>(QStringLiteral("卡密加密_导出"));
        // Confirmation answers are used in order. Declining the one question leaves no window, and
        // accepting the next one must show the same text as the first start.
        f.prompts.confirmations = {false};
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QCOMPARE(f.prompts.confirmed.size(), std::size_t{1});
        QVERIFY(recoveryWindows().empty());
        f.prompts.confirmations = {true};
        QTest::mouseClick(exportButton, Qt::LeftButton);
        windows = recoveryWindows();
        QCOMPARE(windows.size(), std::size_t{1});
        QCOMPARE(windows[0]->findChild<QPlainTextEdit*>(QStringLiteral("恢复密钥_文本"))->toPlainText(), recovery);
        closeRecoveryWindows();

        sealedData = fs::path(keep.path().toStdString()) / "data";
        // The folder is copied before endProgram so the second half gets exactly the sealed state.
        fs::copy(f.dataDir(), sealedData, fs::copy_options::recursive);
        f.application().endProgram(0);
    }

    // Another computer: its credential store has no stock key.
    KeychainSecretStore secrets;
    // The entry name is derived from the key's check text, the same per-folder name the start
    // looks up in this session's keyring. It is written empty so this run begins as a computer
    // without the key.
    QVERIFY(secrets.write(cardKeySecretName(keyOfRecoveryText(recovery.toStdString())->checkText()), ""));
    test::ShellFixture f;
    // The new fixture's data folder is replaced wholesale by the sealed copy.
    fs::remove_all(f.dataDir());
    fs::copy(sealedData, f.dataDir(), fs::copy_options::recursive);
    // This snapshot lets the test check that neither a start without the key nor a failed import
    // rewrites the files.
    const std::string before = tableBytes(f.dataDir());
    f.application().prepareCardKeys();
    QVERIFY(f.startShown());
    QVERIFY(recoveryWindows().empty());
    QCOMPARE(f.prompts.shown.size(), std::size_t{1});
    QCOMPARE(f.prompts.shown[0].icon, PromptIcon::Error);
    QVERIFY(f.prompts.shown[0].text.contains(QStringLiteral("导入恢复密钥")));
    // Without the key, a delivery pass is refused and stock cannot be listed.
    QVERIFY(!f.application().context().delivery->startPass({}));
    QVERIFY(!listAllStockCards(*f.application().context().store));
    QVERIFY(tableBytes(f.dataDir()) == before);

    MainWindow* window = f.application().mainWindow();
    auto* importButton = window->findChild<QPushButton*>(QStringLiteral("卡密加密_导入"));
    // Each import click takes the next answer: first 0000-0000, which must give an Error and leave
    // the files as they were, then the real recovery text, which must give Information.
    f.prompts.answers = {QStringLiteral("0000-0000"), recovery};
    QTest::mouseClick(importButton, Qt::LeftButton);
    QCOMPARE(f.prompts.shown.back().icon, PromptIcon::Error);
    QVERIFY(tableBytes(f.dataDir()) == before);
    QTest::mouseClick(importButton, Qt::LeftButton);
    QCOMPARE(f.prompts.shown.back().icon, PromptIcon::Information);
    // After the import the program is sealed at once, with no restart.
    QCOMPARE(f.application().context().cardKeys->mode(), CardKeyMode::Sealed);
    QCOMPARE(listAllStockCards(*f.application().context().store).value().at(0).cardNumber, std::string("NUMBER-1"));
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("卡密加密_状态"))
                ->text()
                .startsWith(QStringLiteral("卡号与卡密已加密")));
    f.application().endProgram(0);
}

void CardKeyPageTest::aKeyRestoredByAnotherProgramIsTakenUpAtTheNextPass() {
    test::ShellFixture f;
    // A folder sealed elsewhere: this computer's keyring lacks its key.
    const CardKey key = CardKey::generate();
    {
        // elsewhere is scoped so its hold on the folder ends before the program starts on it.
        RecordTableStore elsewhere(f.dataDir());
        QVERIFY(addMonitoredItem(elsewhere, "商品"));
        QVERIFY(addStockCards(elsewhere, {{"商品", "NUMBER-1", "SECRET-1"}}));
        elsewhere.setCardKey(std::make_shared<const CardKey>(key));
        QVERIFY(sealCardTables(elsewhere));
    }
    // Every pass goes to the loopback's discard port, never beyond.
    writeSetting(*f.application().context().settings, keys::logisticsHost, "127.0.0.1:9");
    f.application().prepareCardKeys();
    QVERIFY(f.startShown());
    DeliveryService& delivery = *f.application().context().delivery;
    QVERIFY(!delivery.startPass({}));
    // The refused pass is held waiting for the key rather than failed outright.
    QVERIFY(delivery.heldForCardKey());

    // vartelo-cli key restore, or 导入恢复密钥 in another instance, on the same keyring and folder.
    KeychainSecretStore otherSecrets;
    RecordTableStore otherStore(f.dataDir());
    // A second store and secret store on the same folder and keyring restore the key, standing in
    // for another process doing the same.
    QVERIFY(restoreCardKey(otherStore, otherSecrets, recoveryTextOf(key)).ok);

    // The running program's next attempt finds it, with no restart.
    QVERIFY(delivery.startPass({}));
    QVERIFY(!delivery.heldForCardKey());
    // The pass is waited for so the mode and listing checks, and endProgram, do not race it.
    delivery.waitForPass();
    QCOMPARE(f.application().context().cardKeys->mode(), CardKeyMode::Sealed);
    QCOMPARE(listAllStockCards(*f.application().context().store).value().at(0).cardSecret, std::string("SECRET-1"));
    MainWindow* window = f.application().mainWindow();
    QVERIFY(window->findChild<QLabel*>(QStringLiteral("卡密加密_状态"))
                ->text()
                .startsWith(QStringLiteral("卡号与卡密已加密")));
    f.application().endProgram(0);
}

}  // namespace vartelo

int main(int argc, char** argv) {
    // Without a keyring of its own yet: start over inside a private D-Bus
    // session that has one.
    if (!std::getenv("VARTELO_KEYRING_READY")) {
        // The script path is fixed at build time. After it come the arguments dbus-run-session --
        // /bin/sh, then the whole original argv with the program path first, so the script can
        // start this binary again inside the new session. The second run is told apart only by
        // VARTELO_KEYRING_READY.
        std::string script = std::string(VARTELO_SOURCE_DIR) + "/tests/notify/with-keyring";
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                const_cast<char*>("/bin/sh"), script.data()};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        // execvp returns only on failure, and exit code 2 marks that the session could not be
        // started.
        execvp(args[0], args.data());
        perror("dbus-run-session");
        return 2;
    }
    vartelo::GuardedApplication app(argc, argv);
    // Turning off quit-on-last-window-closed means closing recovery windows cannot end the
    // application partway through a test.
    QApplication::setQuitOnLastWindowClosed(false);
    vartelo::CardKeyPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "card_key_page_test.moc"
