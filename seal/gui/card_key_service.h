#pragma once
// The program's side of the stock key: fetched from the credential store at
// start-up (seal/card_key_setup.h), exported as recovery text on request,
// restored from one on a new computer. Card values that fail to open are
// reported to the seller as problems and in the event log.

#include <QObject>
#include <QString>

#include "seal/card_key_setup.h"

namespace vartelo {

class HealthMonitor;
class EventLog;

class CardKeyService : public QObject {
    Q_OBJECT
public:
    // health and log may be null.
    CardKeyService(RecordTableStore& store, SecretStore& secrets, HealthMonitor* health, EventLog* log,
                   QObject* parent = nullptr);
    ~CardKeyService() override;

    // Runs the start-up steps once; makes a key on a folder nothing sealed yet.
    void start();
    CardKeyMode mode() const { return m_start.mode; }
    bool keyMadeAtStart() const { return m_start.keyMade; }
    // What the seller must know now; empty when all is well.
    QString notice() const;
    // One line for the settings page.
    QString statusText() const;

    // Asked before each delivery pass: true while the codes cannot be used.
    // A key that arrived meanwhile (vartelo-cli key restore, 导入恢复密钥 in
    // another instance) or a keyring unlocked since is taken up here, with
    // no restart.
    bool cardKeyMissing();

    // The recovery text of the key in use; empty without one.
    QString recoveryText() const;
    // confirmReplace is asked before an entry holding another key is replaced.
    CardKeyRestore restore(const QString& recoveryText, const ConfirmReplace& confirmReplace = {});

Q_SIGNALS:
    void changed();
    // A key was made after the start (the keyring was locked then): its
    // recovery text must be shown, as at a first start.
    void keyMadeLater();

private:
    void reportUnreadable(const UnreadableCard& card);

    RecordTableStore& m_store;
    SecretStore& m_secrets;
    HealthMonitor* m_health;
    EventLog* m_log;
    CardKeyStart m_start;
};

}  // namespace vartelo
