// The bridge wired as the program wires it: the client path from 配置.edb, the
// window service named in the settings file.

#include "messenger/gui/messenger_setup.h"

#include <QTest>
#include <memory>

#include "imsim_process.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_system.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/tables.h"

using namespace vartelo;

class MessengerSetupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsTheClientStoredInTheConfigurationTable();
    void findsTheWindowsThroughTheConfiguredService();
};

void MessengerSetupTest::startsTheClientStoredInTheConfigurationTable() {
    const auto dir = testing::freshDirectory("setup-client");
    testing::ImSimProcess imsim(dir, "workbench");  // on the default socket
    QVERIFY(imsim.running());
    RecordTableStore store(dir / "data");
    QVERIFY(storeClientPath(store, testing::imSimPath()));
    SettingsFile settings(SettingsFile::defaultPath(dir / "data"));

    const auto windows = makePlatformWindowSystem(settings);
    const auto bridge = makeMessengerBridge(store, *windows);
    QVERIFY(bridge->sendToBuyer("s", "b", "hello"));

    const auto sent = imsim.sent();
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent[0]["buyer"].get<std::string>(), std::string("b"));
    QCOMPARE(sent[0]["window"].get<std::string>(), std::string("workbench"));
}

void MessengerSetupTest::findsTheWindowsThroughTheConfiguredService() {
    const auto dir = testing::freshDirectory("setup-service");
    // Not the default socket: only the setting leads the bridge there.
    const auto service = dir / "elsewhere.sock";
    testing::ImSimProcess imsim(dir, "single", 0, service);
    QVERIFY(imsim.running());
    QCOMPARE(testing::handOver(service, chatAddress("s", "b")), 0);  // a chat the seller opened
    RecordTableStore store(dir / "data");                            // no client path stored
    SettingsFile settings(SettingsFile::defaultPath(dir / "data"));
    QVERIFY(writeSetting(settings, keys::windowService, service.string()));

    const auto windows = makePlatformWindowSystem(settings);
    const auto bridge = makeMessengerBridge(store, *windows);
    bridge->setSearchBound(std::chrono::milliseconds{500});
    QVERIFY(bridge->sendToBuyer("s", "b", "hello"));

    const auto sent = imsim.sent();
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent[0]["window"].get<std::string>(), std::string("single"));
}

std::unique_ptr<QObject> makeMessengerSetupTest() {
    return std::make_unique<MessengerSetupTest>();
}

#include "messenger_setup_test.moc"
