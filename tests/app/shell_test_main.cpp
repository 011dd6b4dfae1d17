// The shell's GUI tests run under the program's own QApplication, so that the
// fault boundary is the one the program has.

#include <QTest>
#include <memory>
#include <vector>

#include "app/guarded_application.h"

std::unique_ptr<QObject> makeMainWindowTest();
std::unique_ptr<QObject> makeTrayTest();
std::unique_ptr<QObject> makeCountdownTest();
std::unique_ptr<QObject> makeRowColourTest();
std::unique_ptr<QObject> makeMessengerCheckTest();
std::unique_ptr<QObject> makeFaultTest();
std::unique_ptr<QObject> makeQtLanguageTest();

int main(int argc, char** argv) {
    vartelo::GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int failed = 0;
    for (auto make : {makeMainWindowTest, makeTrayTest, makeCountdownTest, makeRowColourTest, makeMessengerCheckTest,
                      makeFaultTest, makeQtLanguageTest}) {
        auto test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
