// Qt's own texts in the program's language: the standard buttons of the
// message boxes and of the rename input box read 确定 and 取消.

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "ui/prompts.h"

using namespace vartelo;

namespace {

// The texts of the buttons of the modal box that the prompt opens; the box is
// then answered with its rejecting (or only) button.
QStringList buttonsOfTheNextBox(const std::function<void()>& openBox) {
    QStringList texts;
    QTimer::singleShot(0, [&texts] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        auto* buttons = box->findChild<QDialogButtonBox*>();
        if (!buttons) return;
        for (QAbstractButton* b : buttons->buttons()) texts << b->text().remove(QLatin1Char('&'));
        texts.sort();
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    openBox();
    return texts;
}

}  // namespace

class QtLanguageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void standardButtonsAreChinese() {
        QtPrompts prompts;
        QCOMPARE(buttonsOfTheNextBox([&] {
                     prompts.message(nullptr, QStringLiteral("系统信息"), QStringLiteral("这么简单不用教了吧"),
                                     PromptIcon::Exclamation);
                 }),
                 QStringList{QStringLiteral("确定")});
        // The rename box of the monitored items.
        QStringList expected{QStringLiteral("取消"), QStringLiteral("确定")};
        expected.sort();
        QCOMPARE(buttonsOfTheNextBox([&] {
                     QCOMPARE(prompts.input(nullptr, QStringLiteral("更改名称"), QStringLiteral("新名称："),
                                            QStringLiteral("旧名称")),
                              std::nullopt);
                 }),
                 expected);
    }
};

std::unique_ptr<QObject> makeQtLanguageTest() {
    return std::make_unique<QtLanguageTest>();
}

#include "qt_language_test.moc"
