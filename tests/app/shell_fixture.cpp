#include "shell_fixture.h"

#include <QDir>
#include <QFile>

#include "store/settings_file.h"
#include "store/tables.h"

namespace vartelo::test {

ShellFixture::ShellFixture(const Clock& clock) : m_clock(clock) {
    m_dataDir = std::filesystem::path(m_root.filePath(QStringLiteral("data")).toStdString());
    // Nothing of the machine's own desktop may answer the handler lookup.
    for (const char* dir : {"xdg-data", "xdg-config", "xdg-data-dirs", "xdg-config-dirs"}) {
        QDir(m_root.path()).mkpath(QString::fromUtf8(dir));
    }
    qputenv("XDG_DATA_HOME", m_root.filePath(QStringLiteral("xdg-data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("xdg-config")).toUtf8());
    qputenv("XDG_DATA_DIRS", m_root.filePath(QStringLiteral("xdg-data-dirs")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", m_root.filePath(QStringLiteral("xdg-config-dirs")).toUtf8());
}

ShellFixture::~ShellFixture() {
    m_app.reset();
}

Application& ShellFixture::application() {
    if (!m_app) {
        m_app = std::make_unique<Application>(m_dataDir, &prompts, nullptr, m_clock);
        // The login browser goes nowhere beyond the loopback: nothing listens on
        // the discard port, so its navigations end at once.
        writeSetting(*m_app->context().settings, keys::loginScheme, "http");
        writeSetting(*m_app->context().settings, keys::loginHost, "127.0.0.1:9");
        m_app->seams().openUrl = [this](const QUrl& url) { openedUrls.push_back(url); };
        m_app->seams().exitEventLoop = [this](int code) { exitCodes.push_back(code); };
    }
    return *m_app;
}

void ShellFixture::installClient() {
    const QString client = m_root.filePath(QStringLiteral("client/AliIM"));
    QDir(m_root.path()).mkpath(QStringLiteral("client"));
    QFile file(client);
    file.open(QIODevice::WriteOnly);
    file.close();
    storeClientPath(*application().context().store, client.toStdString());
}

void ShellFixture::registerDesktopHandler(const QString& exec) {
    const QString apps = m_root.filePath(QStringLiteral("xdg-data/applications"));
    QDir().mkpath(apps);
    QFile desktop(apps + QStringLiteral("/aliim-client.desktop"));
    desktop.open(QIODevice::WriteOnly);
    desktop.write("[Desktop Entry]\nType=Application\nName=AliIM\nExec=" + exec.toUtf8() +
                  "\nMimeType=x-scheme-handler/aliim;\n");
    desktop.close();
    QFile list(apps + QStringLiteral("/mimeapps.list"));
    list.open(QIODevice::WriteOnly);
    list.write("[Default Applications]\nx-scheme-handler/aliim=aliim-client.desktop\n");
    list.close();
}

MainWindow* ShellFixture::startWithClient() {
    installClient();
    return application().createMainWindow();
}

bool ShellFixture::startShown() {
    installClient();
    return application().start();
}

}  // namespace vartelo::test
