#pragma once
// Application: the program-wide objects (store, settings file, prompts, the
// row-colour registry and the objects later parts hand it) and the main window,
// which it creates, destroys and creates anew. endProgram is the end routine:
// it destroys the main window, releases the program-wide objects and ends the
// event loop.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/instance_guard.h"
#include "app/main_window.h"
#include "app/row_colour_registry.h"
#include "ui/app_context.h"

namespace vartelo {

class OfflineHostingWindow;

// What the program does to the world outside its windows; tests replace them.
struct ShellSeams {
    std::function<void(const QUrl&)> openUrl;  // the user's default browser
    std::function<void(int)> exitEventLoop;    // ends the running event loop with a code
};

class Application : public QObject {
    Q_OBJECT
public:
    // prompts null: the program's own message boxes. guard: the data directory's
    // instance guard held for this run (null in tests that need none). clock:
    // every time of the run; it outlives the application.
    Application(std::filesystem::path dataDir, Prompts* prompts = nullptr,
                std::unique_ptr<InstanceGuard> guard = nullptr, const Clock& clock = systemClock());
    ~Application() override;

    AppContext& context() { return m_context; }
    RowColourRegistry& rowColours() { return m_rowColours; }
    ShellSeams& seams() { return m_seams; }

    // Fetches the stock key (making one on a folder nothing sealed yet) and
    // seals plain card tables, before any window uses the store; start() then
    // shows the recovery key or what the seller must know. The program's own
    // run does this; tests that need no credential store leave it out.
    void prepareCardKeys();
    // Creates and shows the main window. False when the program ended at once
    // (the messenger client is missing); exitCode() then tells the code.
    bool start();

    MainWindow* mainWindow() const { return m_window; }
    // Creates the main window and runs its creation sequence. Null when that
    // sequence ended the program. Not shown yet.
    MainWindow* createMainWindow();
    // Stops the window's timers and destroys it at once. Call it from outside the
    // window's own event handling (a queued connection).
    void destroyMainWindow();

    // 按钮4: the offline hosting window takes the main window's place, and
    // closing it brings a new main window back. Nothing when it stands already.
    void openOfflineHosting();
    OfflineHostingWindow* offlineHostingWindow() const;

    // The end routine; runs once.
    void endProgram(int code);
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

    // Hands a program-wide object to the application: it lives until the end
    // routine, which releases such objects in the reverse order of handing over.
    template <class T>
    T* keep(std::unique_ptr<T> object) {
        T* raw = object.get();
        m_kept.push_back(std::shared_ptr<void>(std::move(object)));
        return raw;
    }

Q_SIGNALS:
    void mainWindowCreated(MainWindow* window);
    void programEnded(int code);

private:
    void createServiceObjects();
    void releaseProgramWideObjects();
    void dropOfflineHosting();
    void showCardKeyNotices(MainWindow* window);

    std::unique_ptr<InstanceGuard> m_guard;
    std::unique_ptr<RecordTableStore> m_store;
    std::unique_ptr<SettingsFile> m_settings;
    std::unique_ptr<Prompts> m_ownPrompts;
    AppContext m_context;
    RowColourRegistry m_rowColours;
    ShellSeams m_seams;
    std::vector<std::shared_ptr<void>> m_kept;
    QPointer<MainWindow> m_window;
    QPointer<OfflineHostingWindow> m_hosting;
    bool m_ended = false;
    bool m_cardKeysPrepared = false;
    int m_exitCode = 0;
};

}  // namespace vartelo
