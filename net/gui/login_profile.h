#pragma once
// LoginProfile: the seller's one browser profile, shared by the embedded
// browsers of every main window of the run. Its cookies persist on disk under
// the per-user data location, so a session that is still valid when the
// program starts again is recognised without a new login, and they are kept in
// step with SystemCookieStore, so that the engine's requests carry the session.

#include <QObject>
#include <QString>

class QWebEngineProfile;

namespace vartelo {

class ProfileCookieSync;
class SystemCookieStore;

class LoginProfile : public QObject {
    Q_OBJECT
public:
    // cookies null: the browsers keep their cookies to themselves. storagePath
    // empty: defaultStoragePath(). Only one LoginProfile may use a storage path
    // at a time.
    explicit LoginProfile(SystemCookieStore* cookies, QString storagePath = {}, QObject* parent = nullptr);
    // Every page of the profile must be gone by now (the main window first).
    ~LoginProfile() override;

    // <per-user data location>/browser.
    static QString defaultStoragePath();

    QWebEngineProfile* profile() const { return m_profile; }
    const QString& storagePath() const { return m_storagePath; }
    // The file in which the browser's cookies are remembered between runs.
    QString rememberedCookiesPath() const;

    // Set by the first recognised login and kept for the rest of the run, across
    // re-created main windows.
    bool sessionStarted() const { return m_sessionStarted; }
    void setSessionStarted() { m_sessionStarted = true; }

private:
    QString m_storagePath;
    QWebEngineProfile* m_profile = nullptr;
    ProfileCookieSync* m_sync = nullptr;
    bool m_sessionStarted = false;
};

}  // namespace vartelo
