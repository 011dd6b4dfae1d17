#pragma once
// The catalogue page on its own, over a real store in a temporary data
// directory, with scripted message and input boxes. refreshLists belongs to
// the main window; here the page's request reloads the two lists it owns.

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "ui/app_context.h"
#include "ui/prompts.h"
#include "catalogue/gui/catalogue_page.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/tables.h"

namespace vartelo::testing {

struct PageFixture {
    QTemporaryDir dir;
    std::filesystem::path dataDir;
    std::unique_ptr<RecordTableStore> store;
    std::unique_ptr<SettingsFile> settings;
    ScriptedPrompts prompts;
    AppContext context;
    // The page sits in a window whose focus starts elsewhere, as on the main
    // window, so that showing it does not already take 编辑框1's hint away.
    std::unique_ptr<QWidget> window;
    CataloguePage* page = nullptr;
    int refreshes = 0;

    PageFixture() {
        dataDir = std::filesystem::path(dir.path().toStdString()) / "data";
        store = std::make_unique<RecordTableStore>(dataDir);
        settings = std::make_unique<SettingsFile>(SettingsFile::defaultPath(dataDir));
        context.dataDir = dataDir;
        context.store = store.get();
        context.settings = settings.get();
        context.prompts = &prompts;
        window = std::make_unique<QWidget>();
        auto* elsewhere = new QLineEdit(window.get());
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        page = new CataloguePage(context, window.get());
        page->move(0, 30);
        QObject::connect(page, &CataloguePage::refreshListsRequested, page, [this] {
            ++refreshes;
            page->loadMonitoredItemList();
            page->loadStockItemChoices();
        });
        page->resize(800, 500);
        window->resize(810, 540);
        page->putStockPlaceholder();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("catalogue page not exposed");
    }

    template <typename T>
    T* child(const char* name) const {
        T* widget = page->findChild<T*>(QString::fromUtf8(name));
        if (!widget) qFatal("no control %s", name);
        return widget;
    }

    static void focusIn(QWidget* w) {
        QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &event);
    }
    static void focusOut(QWidget* w) {
        QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(w, &event);
    }

    // A mouse click on a row, as the user picks it.
    static void clickRow(QTreeWidget* list, int row) {
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    void addItems(const std::vector<std::string>& names) {
        for (const auto& name : names) QVERIFY(addMonitoredItem(*store, name));
        page->loadMonitoredItemList();
        page->loadStockItemChoices();
    }

    void addCards(const std::string& item, const std::vector<std::string>& secrets) {
        for (const auto& secret : secrets) {
            StockCard card;
            card.itemName = item;
            card.cardSecret = secret;
            card.cardNumber = "no-" + secret;
            QVERIFY(addStockCard(*store, card));
        }
    }

    std::vector<std::string> itemNames() const {
        std::vector<std::string> names;
        const auto items = loadMonitoredItems(*store);
        if (!items) qFatal("监控宝贝.edb unreadable");
        for (const auto& item : *items) names.push_back(item.name);
        return names;
    }

    std::vector<std::string> secretsOf(const std::string& item) const {
        std::vector<std::string> secrets;
        const auto cards = listStockCards(*store, item);
        if (!cards) qFatal("库存卡密.edb unreadable");
        for (const auto& card : *cards) secrets.push_back(card.cardSecret);
        return secrets;
    }
};

inline QString u8(const char* text) {
    return QString::fromUtf8(text);
}
inline QString u8(const std::string& text) {
    return QString::fromStdString(text);
}

using Strings = std::vector<std::string>;

}  // namespace vartelo::testing
