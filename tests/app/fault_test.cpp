// An exception escaping an event handler is shown and the program goes on.

#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/guarded_application.h"
#include "ui/prompts.h"
#include "shell_fixture.h"

using namespace vartelo;
using namespace vartelo::test;

namespace {

class ThrowingWidget : public QWidget {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("表格文件损坏");
        return QWidget::event(e);
    }
};

}  // namespace

class FaultTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faultInAnEventHandlerIsShown();
    void faultInATimerSlotIsShownAndTheLoopGoesOn();
};

void FaultTest::faultInAnEventHandlerIsShown() {
    ShellFixture f;
    f.application();  // hands its prompts to the application object
    ThrowingWidget widget;
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&widget, &event), false);
    QCOMPARE(f.prompts.shown.size(), std::size_t{1});
    QCOMPARE(f.prompts.shown[0].title, QStringLiteral("错误"));
    QCOMPARE(f.prompts.shown[0].icon, PromptIcon::Error);
    QVERIFY(f.prompts.shown[0].text.contains(QStringLiteral("表格文件损坏")));
}

void FaultTest::faultInATimerSlotIsShownAndTheLoopGoesOn() {
    ShellFixture f;
    f.application();
    QObject context;
    bool laterRan = false;
    QTimer::singleShot(0, &context, [] { throw 42; });
    QTimer::singleShot(20, &context, [&laterRan] { laterRan = true; });
    QTRY_VERIFY(laterRan);
    QCOMPARE(f.prompts.shown.size(), std::size_t{1});
    QCOMPARE(f.prompts.shown[0].text, GuardedApplication::faultText({}));
}

std::unique_ptr<QObject> makeFaultTest() {
    return std::make_unique<FaultTest>();
}

#include "fault_test.moc"
