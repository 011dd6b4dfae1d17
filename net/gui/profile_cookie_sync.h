#pragma once
// ProfileCookieSync keeps the browser profile's cookies and SystemCookieStore in
// step both ways. What the browser adds or removes goes into the store, so that
// the engine's requests carry the login's session; what the engine stores goes
// into the browser.
//
// This Qt WebEngine reports no cookie that it loads from its own disk store, so
// the sync remembers the browser's cookies in a file beside the profile and
// puts them back into the store at start: a session still valid from an
// earlier run reaches the engine before the browser has been told anything.

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "net/system_cookie_store.h"

class QNetworkCookie;
class QWebEngineCookieStore;

namespace vartelo {

class ProfileCookieSync : public QObject {
    Q_OBJECT
public:
    // rememberedPath: the file of the browser's cookies between runs.
    ProfileCookieSync(QWebEngineCookieStore* browser, SystemCookieStore& store, QString rememberedPath,
                      QObject* parent = nullptr);
    ~ProfileCookieSync() override;

    const QString& rememberedPath() const { return m_rememberedPath; }

private:
    using Key = std::tuple<std::string, std::string, std::string>;  // name, domain, path
    static Key keyOf(const Cookie& cookie) { return {cookie.name, cookie.domain, cookie.path}; }

    void onBrowserAdded(const QNetworkCookie& cookie);
    void onBrowserRemoved(const QNetworkCookie& cookie);
    void onEngineStored(const Cookie& cookie);
    void applyRemovals();
    void scheduleSave();
    void save();
    void loadRemembered();

    QWebEngineCookieStore* m_browser;
    SystemCookieStore& m_store;
    QString m_rememberedPath;
    std::map<Key, Cookie> m_held;      // the browser's cookies, as far as it has told
    std::map<Key, Cookie> m_removals;  // removed, unless a replacement follows at once
    bool m_removalsQueued = false;
    bool m_saveQueued = false;
    // The store tells on the engine's threads; each cookie is carried to this
    // object's thread. Dropped first in the destructor.
    Subscription m_stored;
};

}  // namespace vartelo
