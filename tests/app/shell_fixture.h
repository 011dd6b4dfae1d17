#pragma once
// One program run for a GUI test: a temporary data directory and XDG
// directories, scripted prompts, and the outside world (browser, event loop
// exit) recorded instead of done.

#include <QTemporaryDir>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/application.h"
#include "ui/prompts.h"

namespace vartelo::test {

class ShellFixture {
public:
    // clock: every time of the run (it outlives the fixture).
    explicit ShellFixture(const Clock& clock = systemClock());
    ~ShellFixture();

    // The application without a main window yet.
    Application& application();
    // Stores the path of an existing file as the messenger client's path.
    void installClient();
    // Registers a desktop handler of the aliim scheme in the temporary XDG_DATA_HOME.
    void registerDesktopHandler(const QString& exec);
    // installClient, then the main window through its creation sequence.
    MainWindow* startWithClient();
    // installClient, then the program's start: the window created and shown.
    bool startShown();

    std::filesystem::path dataDir() const { return m_dataDir; }
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    ScriptedPrompts prompts;
    std::vector<QUrl> openedUrls;
    std::vector<int> exitCodes;

private:
    QTemporaryDir m_root;
    std::filesystem::path m_dataDir;
    const Clock& m_clock;
    std::unique_ptr<Application> m_app;
};

template <class T>
T* child(QObject* parent, const char* name) {
    return parent->findChild<T*>(QString::fromUtf8(name));
}

}  // namespace vartelo::test
