#include "rating/gui/rating_controller.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "ui/app_context.h"
#include "app/main_window.h"
#include "app/monitor_settings_page.h"
#include "ui/prompts.h"
#include "ui/timer_period.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "rating/rating_form.h"
#include "records/gui/records_page.h"
#include "store/settings_file.h"

namespace vartelo {

namespace {
constexpr const char* kSwitchedOn = "是";
}  // namespace

RatingController::RatingController(AppContext& context, MainWindow& window)
    : QObject(&window), m_context(context), m_window(window) {
    connect(m_window.settingsPage()->autoRatingBox(), &QCheckBox::clicked, this, &RatingController::boxClicked);
}

void RatingController::setUpAtLogin() {
    m_ratingCursor = gridRowCount();
    QCheckBox* box = m_window.settingsPage()->autoRatingBox();
    if (readSetting(*m_context.settings, keys::autoRating).empty()) {
        box->setChecked(false);
        // The box now says off; a timer left running by a switch-on whose
        // setting could not be written would go on rating behind its back.
        setPeriod(m_window.ratingTimer(), 0);
        return;
    }
    box->setChecked(true);
    startWalk();
}

void RatingController::boxClicked(bool checked) {
    if (!checked) {
        writeSetting(*m_context.settings, keys::autoRating, "");
        setPeriod(m_window.ratingTimer(), 0);
        return;
    }
    writeSetting(*m_context.settings, keys::autoRating, kSwitchedOn);
    startWalk();
    m_context.prompts->message(&m_window, QStringLiteral("系统提示"), QStringLiteral("开启自动评价成功"),
                               PromptIcon::Exclamation);
}

void RatingController::startWalk() {
    m_ratingCursor = gridRowCount();
    m_ratedThisWalk.clear();
    setPeriod(m_window.ratingTimer(), kPeriodMs);
}

void RatingController::rateNextBuyer() {
    while (m_ratingCursor > 1) {
        --m_ratingCursor;
        RatedOrder order;
        order.orderNumber = cellText(m_ratingCursor, RecordsPage::OrderNumberColumn);
        // Further units of an order already rated, and rows without an order
        // number, give nothing to rate: the tick goes on to the row above.
        if (order.orderNumber.empty() || !m_ratedThisWalk.insert(order.orderNumber).second) continue;
        order.buyerNick = cellText(m_ratingCursor, RecordsPage::BuyerNickColumn);
        order.itemTitle = cellText(m_ratingCursor, RecordsPage::ItemNameColumn);
        if (!m_context.http || !m_context.settings) return;

        const MarketHosts hosts = readMarketHosts(*m_context.settings);
        HttpRequest request;
        request.url = ratingUrl(hosts, order.orderNumber);
        request.method = "POST";
        request.body = ratingFormBody(order, m_context.senderAccount.toStdString(),
                                      m_window.settingsPage()->ratingTextBox()->toPlainText().toStdString(),
                                      *m_context.settings, m_context.cookies, hosts);
        // The answer tells nothing the program acts on.
        m_context.http->httpRequest(request);
        return;
    }
}

int RatingController::gridRowCount() const {
    return m_window.recordsPage()->gridRowCount();
}

std::string RatingController::cellText(int row, int column) const {
    return m_window.recordsPage()->gridText(row, column).toStdString();
}

}  // namespace vartelo
