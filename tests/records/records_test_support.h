#pragma once
// Shared pieces of the records GUI tests: a temp data directory with its store
// and settings file, and a window system that records what a send does.

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "ui/app_context.h"
#include "ui/prompts.h"
#include "messenger/messenger_bridge.h"
#include "messenger/window_system.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/tables.h"

namespace vartelo::test {

// Every window the bridge asks for exists, and every window has nine children,
// so whichever chat variant the bridge tries leads to an input box.
class RecordingWindowSystem final : public WindowSystem {
public:
    struct SetText {
        WindowHandle window;
        std::string text;
    };
    WindowHandle findWindow(const std::string& windowClass, const std::string& title) override {
        found.push_back(windowClass + "|" + title);
        return 1;
    }
    std::vector<WindowHandle> children(WindowHandle window) override {
        std::vector<WindowHandle> kids;
        for (WindowHandle i = 1; i <= 9; ++i) kids.push_back(window * 10 + i);
        return kids;
    }
    bool setText(WindowHandle window, const std::string& text) override {
        texts.push_back({window, text});
        return true;
    }
    bool postEnter(WindowHandle window) override {
        enters.push_back(window);
        return true;
    }
    bool runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds) override {
        commands.push_back(program);
        for (const auto& a : arguments) commands.back() += " " + a;
        return true;
    }

    std::vector<std::string> found;
    std::vector<std::string> commands;
    std::vector<SetText> texts;
    std::vector<WindowHandle> enters;
};

// A data directory of its own with the program-wide objects on it.
struct Fixture {
    QTemporaryDir dir;
    std::filesystem::path dataDir;
    std::unique_ptr<RecordTableStore> store;
    std::unique_ptr<SettingsFile> settings;
    ScriptedPrompts prompts;
    RecordingWindowSystem windows;
    std::unique_ptr<MessengerBridge> bridge;
    AppContext context;

    Fixture() {
        dataDir = std::filesystem::path(dir.path().toStdString()) / "data";
        std::filesystem::create_directories(dataDir);
        store = std::make_unique<RecordTableStore>(dataDir);
        settings = std::make_unique<SettingsFile>(SettingsFile::defaultPath(dataDir));
        bridge = std::make_unique<MessengerBridge>([] { return std::string("/opt/aliim/AliIM"); }, windows,
                                                   [](std::chrono::milliseconds) {});
        context.dataDir = dataDir;
        context.store = store.get();
        context.settings = settings.get();
        context.prompts = &prompts;
        context.bridge = bridge.get();
        context.senderAccount = QStringLiteral("卖家小店");
    }

    std::filesystem::path deliveredTable() const { return store->pathOf(tables::deliveredCards()); }
};

inline DeliveryRecord makeRecord(int n) {
    const std::string k = std::to_string(n);
    DeliveryRecord r;
    r.itemName = "商品" + k;
    r.orderNumber = "O-100" + k;
    r.buyerNick = "买家" + k;
    r.quantity = n;
    r.cardNumber = "N-" + k;
    r.cardSecret = "S-" + k;
    r.note = "备注" + k;
    r.deliveredAt = "2013年7月9日10时5分" + k + "秒";
    return r;
}

}  // namespace vartelo::test
