#include "app/program.h"

#include <QApplication>

#include "app/application.h"
#include "app/instance_guard.h"
#include "store/utf8_path.h"
#include "ui/prompts.h"

namespace vartelo {
namespace {

QString nativePath(const std::filesystem::path& path) {
    return QString::fromStdString(utf8OfPath(path));
}

}  // namespace

int runProgram(const std::filesystem::path& dataDir, Prompts* prompts) {
    QtPrompts ownPrompts;
    Prompts& shown = prompts ? *prompts : ownPrompts;

    DataDirLock::State state = DataDirLock::State::Failed;
    bool shownRunning = false;
    auto guard = InstanceGuard::acquireOrReachRunning(dataDir, state, shownRunning);
    // Another run delivers from these tables; this one must not open them.
    if (shownRunning) return 0;
    if (state == DataDirLock::State::Busy) {
        shown.message(nullptr, QStringLiteral("错误"),
                      QStringLiteral("程序已经在运行（数据目录 %1 正被使用），但无法打开它的窗口。\n"
                                     "请在通知区域找到它，或结束它后再启动。")
                          .arg(nativePath(dataDir)),
                      PromptIcon::Error);
        return 1;
    }
    if (state == DataDirLock::State::Failed) {
        shown.message(nullptr, QStringLiteral("错误"),
                      QStringLiteral("无法使用数据目录 %1，程序无法启动。").arg(nativePath(dataDir)),
                      PromptIcon::Error);
        return 1;
    }

    Application app(dataDir, prompts, std::move(guard));
    app.prepareCardKeys();
    // Hidden in the notification area the program has no visible window, and a
    // message box closing then must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!app.start()) return app.exitCode();
    return QApplication::exec();
}

}  // namespace vartelo
