#pragma once
// "离线托管": shows the addresses of the seller's card pick-up site, its back
// office and the callback address for the marketplace application, while it
// stands in for the main window.

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vartelo {

struct AppContext;

// The three addresses, as plain concatenations of the site address.
struct HostingAddresses {
    QString site;        // 编辑框1
    QString backOffice;  // 编辑框2
    QString callback;    // 编辑框3
};
// afterRefresh: 刷新 gives the back-office address its trailing "/", the
// opening of the window does not.
HostingAddresses hostingAddresses(const QString& siteAddress, bool afterRefresh);

// What the window says at its top (标签6): delivery is stopped while it stands.
QString deliveryStoppedNotice();

class OfflineHostingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOuterWidth = 568;
    static constexpr int kOuterHeight = 306;

    // onClosed runs when the user closes the window, before it goes (the
    // application brings a main window back there). The window deletes itself
    // once closed.
    OfflineHostingWindow(AppContext& context, std::function<void()> onClosed, QWidget* parent = nullptr);

    // 刷新: reads the site address again.
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QString readSiteAddress() const;
    void showAddresses(bool afterRefresh);
    QString adminNotice() const;
    void fitOuterSize();

    AppContext& m_context;
    std::function<void()> m_onClosed;
    QLineEdit* m_site = nullptr;
    QLineEdit* m_backOffice = nullptr;
    QLineEdit* m_callback = nullptr;
    QLabel* m_adminNotice = nullptr;
    QPushButton* m_refresh = nullptr;
    bool m_fittedOuterSize = false;
};

}  // namespace vartelo
