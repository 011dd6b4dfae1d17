// The work each creation of the main window does, and the countdown.

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <filesystem>
#include <limits>

#include "app/main_window.h"
#include "app/monitor_settings_page.h"
#include "app/row_colour_registry.h"
#include "catalogue/gui/catalogue_page.h"
#include "messenger/aliim_handler.h"
#include "records/gui/records_page.h"
#include "stats/gui/sales_page.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "store/utf8_path.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {
namespace {

// Empty text never names a file. The error_code overload makes a missing or unreachable path yield
// false instead of throwing. A directory also yields false.
bool namesExistingFile(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(pathFromUtf8(path), ec);
}

}  // namespace

// The countdown is restarted before anything else, so 时钟1's first tick starts from the interval.
// The messenger check runs after the lists are loaded. The sender account is read only when the
// check passes.
bool MainWindow::runCreationSequence() {
    setPaneText(3, QStringLiteral("初始化中......"));
    restartCountdown();
    compileOrderPatterns();
    navigateLoginBrowser();
    setPaneText(1, QStringLiteral("等待开启监控"));
    registerListColours();
    putTrayIcon();
    m_cataloguePage->putStockPlaceholder();
    m_recordsPage->setUpGrid();
    refreshLists();
    if (!checkMessengerClient()) return false;
    loadSenderAccount();
    return true;
}

void MainWindow::refreshLists() {
    m_cataloguePage->loadMonitoredItemList();
    m_cataloguePage->loadStockItemChoices();
    // The stock list too: a pass took cards out, and the list must not offer
    // them to be deleted or counted.
    m_cataloguePage->reloadChosenStock();
    m_recordsPage->loadDeliveryRecords();
    if (m_salesPage) m_salesPage->noteDeliveries();
}

void MainWindow::registerListColours() {
    // Both list views get the tab control's window colour as their background. A view not found by
    // its object name is skipped.
    const QColor pageBackground = m_tabs->palette().color(QPalette::Window);
    for (const char* name : {"超级列表框1", "超级列表框2"}) {
        if (auto* view = findChild<QAbstractItemView*>(QString::fromUtf8(name))) {
            registerRowColours(m_rowColours, this, view, std::nullopt, pageBackground);
        }
    }
}

bool MainWindow::checkMessengerClient() {
    RecordTableStore& store = *m_context.store;
    // The stored client path is tried first. Only when it names no existing file is the registered
    // command used; its first piece is stored so that the next creation finds it directly.
    if (namesExistingFile(loadClientPath(store))) return true;
    if (auto command = registeredAliimCommand()) {
        storeClientPath(store, firstCommandPiece(*command));
        return true;
    }
    m_context.prompts->message(this, QStringLiteral("错误"),
                               QStringLiteral("您如果需要使用自动发货功能，请先安装 阿里旺旺(卖家版)"),
                               PromptIcon::Error);
    // The download address is built from the main host setting and opened through m_openUrl.
    const QString host = QString::fromStdString(readSetting(*m_context.settings, keys::mainHost));
    m_openUrl(QUrl(QStringLiteral("http://") + host + QStringLiteral("/go/chn/aliwangwang/index.php")));
    return false;
}

void MainWindow::loadSenderAccount() {
    QLineEdit* box = m_settingsPage->senderBox();
    box->setText(QString::fromStdString(readSetting(*m_context.settings, keys::senderAccount)));
    // The context takes the box's text after setText, so both hold the same account.
    m_context.senderAccount = box->text();
}

// Only spaces and tabs are skipped, and reading stops at the first non-digit. For example, "
// -12ab" skips the blank, takes the sign and reads 1 then 2, giving -12. "abc" gives 0.
long long countdownValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Saturates instead of overflowing on an absurdly long number.
        if (value > (std::numeric_limits<long long>::max() - 9) / 10) break;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

// With the box at "2", this tick shows 2 and leaves 1. The next tick shows 1; next is 0, so the
// box is refilled from the interval.
void MainWindow::countdownStep() {
    // Counts from the interval down to 1 and starts over; whatever the box was
    // given, pane 5 never shows 0 or a negative number.
    if (countdownValue(m_countdownBox->text()) < 1) restartCountdown();
    // The pane shows the value before it is decreased.
    setPaneText(5, m_countdownBox->text());
    const long long next = countdownValue(m_countdownBox->text()) - 1;
    if (next < 1) {
        restartCountdown();
    } else {
        m_countdownBox->setText(QString::number(next));
    }
}

}  // namespace vartelo
