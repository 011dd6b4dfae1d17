// 自定义发货: its controls, and 发送 handing exactly what was typed to the bridge.

#include "messenger/gui/custom_send_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "imsim_process.h"
#include "messenger/gui/ui_delay.h"
#include "messenger/in_process_window_system.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_service_client.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

using namespace vartelo;
using namespace std::chrono_literals;
using Event = InProcessWindowSystem::Event;

namespace {

// The settling wait shortened, still keeping the user-interface thread's events going.
void shortUiDelay(std::chrono::milliseconds ms) {
    uiAwareDelay(ms / 20);
}

// Opens a single chat window for whatever buyer it is asked for.
bool singleChatClient(InProcessWindowSystem& windows, const std::vector<std::string>& args) {
    const std::string& address = args.at(0);
    const std::string head = "aliim:sendmsg?uid=cntaobao", to = "&touid=cntaobao";
    const auto split = address.find(to);
    const std::string title =
        address.substr(split + to.size()) + " - " + address.substr(head.size(), split - head.size());
    if (windows.findWindow("StandardFrame", title) == 0)
        windows.buildPath(windows.addTopWindow("StandardFrame", title), "7-2-3");
    return true;
}

struct Rig {
    Rig() {
        windows.setProgram([this](const std::string&, const std::vector<std::string>& args, auto) {
            return singleChatClient(windows, args);
        });
        bridge.setSearchBound(500ms);
        context.bridge = &bridge;
        context.prompts = &prompts;
        context.senderAccount = QStringLiteral("卖家 a");
    }
    std::vector<Event> eventsOf(Event::Kind kind) const {
        std::vector<Event> result;
        for (const Event& e : windows.events())
            if (e.kind == kind) result.push_back(e);
        return result;
    }
    InProcessWindowSystem windows;
    MessengerBridge bridge{[] { return std::string("/opt/aliim/AliIM"); }, windows, shortUiDelay};
    ScriptedPrompts prompts;
    AppContext context;
};

}  // namespace

class CustomSendWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsInTheirPlaces();
    void sendPassesTheTextsExactlyAsTypedEveryTime();
    void emptyNickAndTextAreSentToo();
    void aNewWindowStartsEmpty();
    void aClickDuringASendIsRefusedAndTheFirstSendIsUntouched();
    void aSendThatReachesNobodyTellsTheSeller();
    void sendAnswersInPaneThree();
    void userInterfaceAndWorkerSendsEachReachTheirOwnBuyer();
};

void CustomSendWindowTest::controlsInTheirPlaces() {
    Rig rig;
    CustomSendWindow window(rig.context);
    QCOMPARE(window.windowTitle(), QStringLiteral("自定义发货"));
    QCOMPARE(window.size(), QSize(405, 300));
    const struct {
        const char* name;
        const char* className;
        QRect place;
        const char* text;
    } controls[] = {
        {"标签1", "QLabel", {56, 40, 72, 64}, "买家旺旺："},   {"编辑框1", "QLineEdit", {128, 56, 128, 32}, ""},
        {"标签2", "QLabel", {56, 112, 72, 64}, "发送内容："},  {"编辑框2", "QPlainTextEdit", {128, 120, 224, 88}, ""},
        {"按钮1", "QPushButton", {128, 224, 104, 40}, "发送"},
    };
    for (const auto& c : controls) {
        auto* widget = window.findChild<QWidget*>(QString::fromUtf8(c.name));
        QVERIFY2(widget != nullptr, c.name);
        QCOMPARE(widget->metaObject()->className(), c.className);
        QCOMPARE(widget->geometry(), c.place);
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) text = plain->toPlainText();
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        QCOMPARE(text, QString::fromUtf8(c.text));
    }
}

void CustomSendWindowTest::sendPassesTheTextsExactlyAsTypedEveryTime() {
    Rig rig;
    CustomSendWindow window(rig.context);
    window.show();
    auto* nick = window.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
    auto* text = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"));
    auto* send = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
    QTest::keyClicks(nick, QStringLiteral(" b&u ?c "));
    nick->insert(QStringLiteral("买家 "));
    text->setPlainText(QStringLiteral("卡号：1234\n卡密：abcd  \n"));

    QTest::mouseClick(send, Qt::LeftButton);
    QTest::mouseClick(send, Qt::LeftButton);

    const auto runs = rig.eventsOf(Event::Kind::Run);
    QCOMPARE(runs.size(), std::size_t{2});
    for (const Event& run : runs)
        QCOMPARE(run.arguments,
                 std::vector<std::string>{"aliim:sendmsg?uid=cntaobao卖家 a&touid=cntaobao b&u ?c 买家 "});
    const auto enters = rig.eventsOf(Event::Kind::Enter);
    QCOMPARE(enters.size(), std::size_t{2});
    for (const Event& enter : enters) QCOMPARE(enter.text, std::string("卡号：1234\n卡密：abcd  \n"));
    // The window stays as it was, ready to send again; nothing is shown.
    QVERIFY(window.isVisible());
    QCOMPARE(nick->text(), QStringLiteral(" b&u ?c 买家 "));
    QCOMPARE(text->toPlainText(), QStringLiteral("卡号：1234\n卡密：abcd  \n"));
    QVERIFY(rig.prompts.shown.empty());
}

void CustomSendWindowTest::emptyNickAndTextAreSentToo() {
    Rig rig;
    CustomSendWindow window(rig.context);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
    const auto runs = rig.eventsOf(Event::Kind::Run);
    QCOMPARE(runs.size(), std::size_t{1});
    QCOMPARE(runs[0].arguments.at(0), std::string("aliim:sendmsg?uid=cntaobao卖家 a&touid=cntaobao"));
    const auto enters = rig.eventsOf(Event::Kind::Enter);
    QCOMPARE(enters.size(), std::size_t{1});
    QCOMPARE(enters[0].text, std::string());
    QVERIFY(rig.prompts.shown.empty());
}

void CustomSendWindowTest::aNewWindowStartsEmpty() {
    Rig rig;
    {
        CustomSendWindow first(rig.context);
        first.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("b"));
        first.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"))->setPlainText(QStringLiteral("t"));
        first.reject();
    }
    CustomSendWindow second(rig.context);
    QCOMPARE(second.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->text(), QString());
    QCOMPARE(second.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"))->toPlainText(), QString());
    QVERIFY(rig.windows.events().empty());
}

void CustomSendWindowTest::aClickDuringASendIsRefusedAndTheFirstSendIsUntouched() {
    Rig rig;
    CustomSendWindow window(rig.context);
    window.show();
    auto* nick = window.findChild<QLineEdit*>(QStringLiteral("编辑框1"));
    auto* text = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"));
    auto* send = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
    nick->setText(QStringLiteral("first"));
    text->setPlainText(QStringLiteral("for first"));
    // Runs inside the first send's wait, which keeps events flowing.
    QTimer::singleShot(0, send, [&] {
        nick->setText(QStringLiteral("second"));
        text->setPlainText(QStringLiteral("for second"));
        send->click();
    });

    send->click();

    const auto runs = rig.eventsOf(Event::Kind::Run);
    QCOMPARE(runs.size(), std::size_t{1});
    QCOMPARE(runs[0].arguments.at(0), std::string("aliim:sendmsg?uid=cntaobao卖家 a&touid=cntaobaofirst"));
    const auto enters = rig.eventsOf(Event::Kind::Enter);
    QCOMPARE(enters.size(), std::size_t{1});
    QCOMPARE(enters[0].text, std::string("for first"));
    QCOMPARE(enters[0].window,
             rig.windows.buildPath(rig.windows.findWindow("StandardFrame", "first - 卖家 a"), "7-2-3"));

    // The refused click said so; the first send's success says nothing.
    QCOMPARE(rig.prompts.shown.size(), std::size_t{1});
    QCOMPARE(rig.prompts.shown[0].title, QStringLiteral("发送失败"));

    // Once the first send is over the next click sends.
    send->click();
    QCOMPARE(rig.eventsOf(Event::Kind::Enter).size(), std::size_t{2});
    QCOMPARE(rig.eventsOf(Event::Kind::Enter)[1].text, std::string("for second"));
}

// 发送 answers in the main window's pane 3, the buyer named, either way.
void CustomSendWindowTest::sendAnswersInPaneThree() {
    for (const bool reaches : {true, false}) {
        Rig rig;
        if (!reaches) rig.windows.setProgram([](auto&&...) { return true; });  // no chat ever shows
        QStringList pane;
        CustomSendWindow window(rig.context);
        window.setOperationReport([&pane](const QString& text) { pane << text; });
        window.show();
        window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("b1"));
        window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"))->setPlainText(QStringLiteral("卡密：x"));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
        QCOMPARE(pane, QStringList{reaches ? QStringLiteral("已发送给 b1") : QStringLiteral("发送失败：b1")});
    }
}

void CustomSendWindowTest::aSendThatReachesNobodyTellsTheSeller() {
    const struct {
        const char* name;
        const char* shownBuyer;  // the workbench's chat header; null: no chat window at all
    } cases[] = {
        {"no chat window ever shows", nullptr},
        {"the workbench stays on another buyer's chat", "b2"},
        {"the workbench shows a nick that differs in case", "B1"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.windows.setProgram([](auto&&...) { return true; });  // takes the request, shows nothing new
        WindowHandle box = 0;
        if (c.shownBuyer != nullptr) {
            const WindowHandle top = rig.windows.addTopWindow("StandardFrame", "卖家 a - 客服工作台");
            box = rig.windows.buildPath(top, "3-6-2-3");
            rig.windows.showText(rig.windows.buildPath(top, "3-6-1"), c.shownBuyer);
        }
        CustomSendWindow window(rig.context);
        window.show();
        window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("b1"));
        window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"))->setPlainText(QStringLiteral("卡密：x"));

        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);

        QVERIFY2(rig.eventsOf(Event::Kind::SetText).empty(), c.name);
        QVERIFY2(rig.eventsOf(Event::Kind::Enter).empty(), c.name);
        if (box != 0) QVERIFY2(rig.windows.text(box) == std::optional<std::string>(""), c.name);
        QCOMPARE(rig.prompts.shown.size(), std::size_t{1});
        QCOMPARE(rig.prompts.shown[0].title, QStringLiteral("发送失败"));
        QCOMPARE(rig.prompts.shown[0].icon, PromptIcon::Error);
        QVERIFY2(rig.prompts.shown[0].text.contains(QStringLiteral("“b1”")), c.name);
        // The window stays as it was, to send again.
        QVERIFY(window.isVisible());
        QCOMPARE(window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"))->toPlainText(),
                 QStringLiteral("卡密：x"));
    }
}

void CustomSendWindowTest::userInterfaceAndWorkerSendsEachReachTheirOwnBuyer() {
    const auto dir = testing::freshDirectory("gui-imsim");
    // The workbench has one box for the chat opened last: overlapping sends would cross.
    testing::ImSimProcess imsim(dir, "workbench");
    QVERIFY(imsim.running());
    WindowServiceClient windows(imsim.socket());
    MessengerBridge bridge([] { return testing::imSimPath(); }, windows, shortUiDelay);
    ScriptedPrompts prompts;
    AppContext context;
    context.bridge = &bridge;
    context.prompts = &prompts;
    context.senderAccount = QStringLiteral("卖家");

    CustomSendWindow window(context);
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))->setText(QStringLiteral("ui-buyer"));
    window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框2"))->setPlainText(QStringLiteral("codes for ui-buyer"));
    auto* send = window.findChild<QPushButton*>(QStringLiteral("按钮1"));

    int ticks = 0;
    QTimer heartbeat;
    connect(&heartbeat, &QTimer::timeout, this, [&ticks] { ++ticks; });
    heartbeat.start(5);

    std::atomic<bool> workerStarted{false};
    std::thread worker([&] {
        workerStarted = true;
        for (int i = 0; i < 3; ++i) QVERIFY(bridge.sendToBuyer("卖家", "worker-buyer", "codes for worker-buyer"));
    });
    while (!workerStarted) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) QTest::mouseClick(send, Qt::LeftButton);
    worker.join();

    // The user-interface thread went on handling its events while it waited.
    QVERIFY(ticks > 0);
    const auto sent = imsim.sent();
    QCOMPARE(sent.size(), std::size_t{6});
    int ui = 0;
    for (const auto& line : sent) {
        const std::string buyer = line["buyer"];
        QCOMPARE(line["text"].get<std::string>(), "codes for " + buyer);
        QCOMPARE(line["window"].get<std::string>(), std::string("workbench"));
        if (buyer == "ui-buyer") ++ui;
    }
    QCOMPARE(ui, 3);
}

std::unique_ptr<QObject> makeCustomSendWindowTest() {
    return std::make_unique<CustomSendWindowTest>();
}

#include "custom_send_window_test.moc"
