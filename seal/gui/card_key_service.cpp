#include "seal/gui/card_key_service.h"

#include "health/event_log.h"
#include "health/health_monitor.h"
#include "seal/recovery_key.h"
#include "store/card_seal.h"

namespace vartelo {

CardKeyService::CardKeyService(RecordTableStore& store, SecretStore& secrets, HealthMonitor* health, EventLog* log,
                               QObject* parent)
    : QObject(parent), m_store(store), m_secrets(secrets), m_health(health), m_log(log) {
    // Called on whichever thread reads: the monitor is safe from any thread.
    m_store.setUnreadableCardListener([this](const UnreadableCard& card) { reportUnreadable(card); });
}

CardKeyService::~CardKeyService() {
    m_store.setUnreadableCardListener({});
}

void CardKeyService::start() {
    m_start = startCardKey(m_store, m_secrets, true);
    if (m_log) {
        if (m_start.keyMade) m_log->write(EventKind::Program, "已生成卡密密钥并存入系统凭据存储，卡密已加密保存");
        if (!m_start.notice.empty())
            m_log->write(m_start.mode == CardKeyMode::Locked ? EventKind::Error : EventKind::Problem, m_start.notice);
    }
    Q_EMIT changed();
}

QString CardKeyService::notice() const {
    return QString::fromStdString(m_start.notice);
}

QString CardKeyService::statusText() const {
    switch (m_start.mode) {
        case CardKeyMode::Sealed:
            return QStringLiteral("卡号与卡密已加密保存，密钥在本机的系统凭据存储中。");
        case CardKeyMode::Plain:
            if (notice().isEmpty()) return QStringLiteral("卡号与卡密以明文保存（本次运行没有使用系统凭据存储）。");
            return QStringLiteral("卡号与卡密暂以明文保存：") + notice();
        case CardKeyMode::Locked:
            if (m_start.keyringLocked) return QStringLiteral("钥匙环已锁定，卡密暂时无法使用：") + notice();
            return QStringLiteral("卡密无法使用：") + notice();
    }
    return {};
}

QString CardKeyService::recoveryText() const {
    const auto key = m_store.cardKey();
    return key ? QString::fromStdString(recoveryTextOf(*key)) : QString();
}

bool CardKeyService::cardKeyMissing() {
    if (m_start.mode == CardKeyMode::Plain && m_start.keyringLocked) {
        // Plain codes waited for a locked keyring: unlocked now, they are
        // sealed under a key made for this folder, shown once like at a first start.
        if (m_secrets.isLocked()) return false;
        m_start = startCardKey(m_store, m_secrets, true);
        if (m_log && m_start.keyMade)
            m_log->write(EventKind::Program, "已生成卡密密钥并存入系统凭据存储，卡密已加密保存");
        Q_EMIT changed();
        if (m_start.keyMade) Q_EMIT keyMadeLater();
        return m_start.mode == CardKeyMode::Locked;
    }
    if (m_start.mode != CardKeyMode::Locked) return false;
    // A locked keyring is only looked at: a read would raise its unlock
    // prompt again at every pass.
    if (m_start.keyringLocked && m_secrets.isLocked()) return true;
    CardKeyStart again = startCardKey(m_store, m_secrets, false);
    if (again.mode == CardKeyMode::Locked) {
        if (again.notice != m_start.notice) {
            m_start = std::move(again);
            Q_EMIT changed();
        }
        return true;
    }
    m_start = std::move(again);
    if (m_log) {
        m_log->write(EventKind::Program, "卡密密钥已可用，卡密可以使用");
        if (!m_start.notice.empty()) m_log->write(EventKind::Problem, m_start.notice);
    }
    Q_EMIT changed();
    return false;
}

CardKeyRestore CardKeyService::restore(const QString& recoveryText, const ConfirmReplace& confirmReplace) {
    CardKeyRestore result = restoreCardKey(m_store, m_secrets, recoveryText.toStdString(), confirmReplace);
    if (result.ok) {
        m_start.mode = CardKeyMode::Sealed;
        m_start.notice.clear();
        if (m_log) m_log->write(EventKind::Program, "已导入恢复密钥，卡密可以使用");
        Q_EMIT changed();
    }
    return result;
}

void CardKeyService::reportUnreadable(const UnreadableCard& card) {
    // Where it is, never what it holds.
    const std::string text = card.table + " 第 " + std::to_string(card.recordNumber) + " 条记录的" + card.field +
                             "无法解密（被改动或已损坏），这张卡不会发给买家，请核对后删除或重新导入";
    if (m_health) {
        m_health->begin(ProblemKind::TablesUnopenable, card.table + "#" + std::to_string(card.seq), text);
    } else if (m_log) {
        m_log->write(EventKind::Error, text);
    }
}

}  // namespace vartelo
