#include "app/instance_guard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "store/utf8_path.h"

namespace vartelo {
namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");

}  // namespace

QString InstanceGuard::serverName(const std::filesystem::path& dataDir) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(dataDir, ec);
    if (ec) canonical = std::filesystem::absolute(dataDir, ec);
    const QByteArray bytes = QByteArray::fromStdString(utf8OfPath(canonical));
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("vartelo-") + QString::fromLatin1(digest);
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::filesystem::path& dataDir, DataDirLock::State& state) {
    auto lock = std::make_unique<DataDirLock>(dataDir);
    state = lock->state();
    if (state != DataDirLock::State::Held) return nullptr;
    std::unique_ptr<InstanceGuard> guard(new InstanceGuard(std::move(lock)));
    guard->listen(serverName(dataDir));
    return guard;
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquireOrReachRunning(const std::filesystem::path& dataDir,
                                                                    DataDirLock::State& state, bool& shownRunning,
                                                                    int patienceMs) {
    shownRunning = false;
    QDeadlineTimer deadline(patienceMs);
    for (;;) {
        auto guard = acquire(dataDir, state);
        if (state != DataDirLock::State::Busy) return guard;
        // A running program answers at once; a short wait keeps a tool's
        // momentary hold from being taken for one.
        if (askRunningInstanceToShow(dataDir, 200)) {
            shownRunning = true;
            return nullptr;
        }
        if (deadline.hasExpired()) return nullptr;
        QThread::msleep(static_cast<unsigned long>(qBound(qint64{1}, deadline.remainingTime(), qint64{50})));
    }
}

InstanceGuard::InstanceGuard(std::unique_ptr<DataDirLock> lock) : m_lock(std::move(lock)) {}

InstanceGuard::~InstanceGuard() {
    // The server goes before the lock, so a socket name never outlives its holder.
    delete m_server;
    m_server = nullptr;
}

void InstanceGuard::listen(const QString& name) {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock makes any socket left under this name a leftover of a
    // program that ended without cleaning up.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) return;  // a later start then shows its message instead
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::onNewConnection);
}

void InstanceGuard::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kShowRequest) {
                Q_EMIT showRequested();
                socket->write(kShownAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool InstanceGuard::askRunningInstanceToShow(const std::filesystem::path& dataDir, int timeoutMs) {
    const QString name = serverName(dataDir);
    QDeadlineTimer deadline(timeoutMs);
    // The holder may have taken the lock a moment ago and not be listening yet.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kShowRequest);
            if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) return false;
            QByteArray answer;
            while (!answer.endsWith('\n') && !deadline.hasExpired()) {
                if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) break;
                answer += socket.readAll();
            }
            return answer == kShownAnswer;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

}  // namespace vartelo
