// The messenger's widget tests, offscreen, one QApplication for all.

#include <QApplication>
#include <QTest>
#include <memory>

std::unique_ptr<QObject> makeCustomSendWindowTest();
std::unique_ptr<QObject> makeSenderAccountTest();
std::unique_ptr<QObject> makeMessengerSetupTest();

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int failed = 0;
    for (auto make : {makeCustomSendWindowTest, makeSenderAccountTest, makeMessengerSetupTest}) {
        auto test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
