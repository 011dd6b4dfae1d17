#pragma once
// One running program per data directory. The first start holds the directory's
// lock and listens on a local socket named after the directory; a later start
// on the same directory finds the lock taken, asks the running program through
// that socket to show its main window, and leaves without opening a table.

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

#include "app/data_dir_lock.h"

class QLocalServer;

namespace vartelo {

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    // Held: the returned guard keeps the directory until it is destroyed.
    // Busy or Failed: no guard.
    static std::unique_ptr<InstanceGuard> acquire(const std::filesystem::path& dataDir, DataDirLock::State& state);

    // The start's way in: the lock, retried for up to patienceMs while it is
    // held by something that is not a running program. A running program is
    // told by its local server answering; it is asked to show its window, and
    // shownRunning is set (no guard). A brief hold of the lock file by another
    // tool (a backup, a script testing the lock) only delays the start. After
    // the patience: Busy (held, nobody answered) or Failed, no guard.
    static std::unique_ptr<InstanceGuard> acquireOrReachRunning(const std::filesystem::path& dataDir,
                                                                DataDirLock::State& state, bool& shownRunning,
                                                                int patienceMs = 5000);

    // Asks the program holding dataDir to show its main window; true when it
    // answered within the time-out.
    static bool askRunningInstanceToShow(const std::filesystem::path& dataDir, int timeoutMs = 5000);

    // The socket name for a data directory (the same for every spelling of its path).
    static QString serverName(const std::filesystem::path& dataDir);

    ~InstanceGuard() override;

Q_SIGNALS:
    void showRequested();

private:
    explicit InstanceGuard(std::unique_ptr<DataDirLock> lock);
    void listen(const QString& name);
    void onNewConnection();

    std::unique_ptr<DataDirLock> m_lock;
    QLocalServer* m_server = nullptr;
};

}  // namespace vartelo
