// The recovery key window on its own, offscreen: closing it unconfirmed asks
// first, 我已妥善保存 is what confirms, 复制 says it copied, 保存到文件 proposes
// the documents folder, and no group of the key is ever broken across lines.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "seal/gui/recovery_key_window.h"
#include "seal/recovery_key.h"
#include "store/card_seal.h"
#include "ui/prompts.h"

using namespace vartelo;

namespace {

// Builds a key of CardKey::kSize bytes all set to 'k' and returns its recovery text, so every call
// yields the same text and the tests can compare the clipboard, the written file and the text box
// against a fresh call.
QString sampleText() {
    const auto key = CardKey::fromBytes(std::string(CardKey::kSize, 'k'));
    return QString::fromStdString(recoveryTextOf(*key));
}

}  // namespace

class RecoveryWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The close prompt is scripted to answer no, which keeps the window shown and onConfirmed
    // uncalled; Esc raises the same prompt a second time; only the button named 恢复密钥_关闭 confirms,
    // and it does so without asking again.
    void closingUnconfirmedAsksFirst() {
        ScriptedPrompts prompts;
        int confirmed = 0;
        // QPointer clears itself when the window is deleted, which lets the test see the window go
        // away on its own once it is closed.
        QPointer<RecoveryKeyWindow> window = new RecoveryKeyWindow(sampleText(), true);
        window->setPrompts(&prompts);
        window->setOnConfirmed([&confirmed] { ++confirmed; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));

        // Answering no to the close question must leave the window visible, and the prompt text is
        // checked to contain 下次启动.
        prompts.confirmations = {false};
        window->close();
        QCOMPARE(prompts.confirmed.size(), std::size_t(1));
        QVERIFY(prompts.confirmed[0].text.contains(QStringLiteral("下次启动")));
        QVERIFY(window->isVisible());
        QTest::keyClick(window.data(), Qt::Key_Escape);  // Esc asks the same
        QCOMPARE(prompts.confirmed.size(), std::size_t(2));
        QVERIFY(window->isVisible());
        QCOMPARE(confirmed, 0);

        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("恢复密钥_关闭")), Qt::LeftButton);
        QCOMPARE(confirmed, 1);
        QCOMPARE(prompts.confirmed.size(), std::size_t(2));
        // QTRY_VERIFY keeps processing events until the pointer clears, so the deletion may happen
        // after the click has returned.
        QTRY_VERIFY(window.isNull());
    }

    // Agreeing to close an unconfirmed window deletes it, and the confirmed counter stays at 0.
    void closingAgreedLeavesItUnconfirmed() {
        ScriptedPrompts prompts;
        int confirmed = 0;
        QPointer<RecoveryKeyWindow> window = new RecoveryKeyWindow(sampleText(), true);
        window->setPrompts(&prompts);
        window->setOnConfirmed([&confirmed] { ++confirmed; });
        window->show();
        prompts.confirmations = {true};
        window->close();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(confirmed, 0);
    }

    // Built with false as its second argument and never closed through a prompt; the status label
    // starts empty and gets text beginning with 已复制 once the exact recovery text reaches the
    // clipboard.
    void copySaysItCopied() {
        RecoveryKeyWindow window(sampleText(), false);
        window.show();
        auto* status = window.findChild<QLabel*>(QStringLiteral("恢复密钥_提示"));
        QVERIFY(status->text().isEmpty());
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("恢复密钥_复制")), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), sampleText());
        QVERIFY(status->text().startsWith(QStringLiteral("已复制")));
    }

    // proposedFilePath is static: its folder must be the documents location and must not lie under
    // the application's own directory.
    void saveProposesTheDocumentsFolder() {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString proposed = RecoveryKeyWindow::proposedFilePath();
        QCOMPARE(QFileInfo(proposed).absolutePath(), QDir(documents).absolutePath());
        QVERIFY(!proposed.startsWith(QCoreApplication::applicationDirPath()));
        // mkpath makes sure the documents folder exists before the write.
        QVERIFY(QDir().mkpath(documents));
        RecoveryKeyWindow window(sampleText(), false);
        QVERIFY(window.writeFile(proposed));
        QFile file(proposed);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        QVERIFY(written.contains(sampleText()));
        // Everything after the file's first line must still parse as a recovery key, so the file
        // holds one line before the key text.
        QVERIFY(keyOfRecoveryText(written.section(QLatin1Char('\n'), 1).toStdString()));
    }

    // Laid out in whole groups, and the box shows each line whole, unwrapped.
    void groupsAreNeverBroken() {
        // The key text split into lines must still parse as the key, and every line must consist
        // only of '-'-separated groups of exactly 4 characters.
        const QString text = sampleText();
        const QString lines = recoveryTextInLines(text);
        QVERIFY(keyOfRecoveryText(lines.toStdString()));
        for (const QString& line : lines.split(QLatin1Char('\n'))) {
            for (const QString& group : line.split(QLatin1Char('-'))) QCOMPARE(group.size(), 4);
        }
        RecoveryKeyWindow window(text, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("恢复密钥_文本"));
        QCOMPARE(box->toPlainText(), lines);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::NoWrap);
        // With NoWrap set, each block must lay out as one line whose full width fits the viewport,
        // so no group is cut off or pushed out of view.
        for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
            QCOMPARE(block.layout()->lineCount(), 1);
            QVERIFY(box->fontMetrics().horizontalAdvance(block.text()) <= box->viewport()->width());
        }
    }
};

QTEST_MAIN(RecoveryWindowTest)
#include "recovery_window_test.moc"
