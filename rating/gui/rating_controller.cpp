#include "rating/gui/rating_controller.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>

#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "rating/rating_form.h"
#include "records/gui/records_page.h"
#include "store/clock.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"
#include "ui/timer_period.h"

namespace vartelo {

namespace {
constexpr const char* kSwitchedOn = "是";
}  // namespace

RatingController::RatingController(AppContext& context, const RatingView& view, QObject* parent)
    : QObject(parent), m_context(context), m_view(view) {
    connect(m_view.autoRatingBox, &QCheckBox::clicked, this, &RatingController::boxClicked);
}

RatingController::~RatingController() {
    if (m_request.valid()) m_request.wait();
}

bool RatingController::ratingInFlight() const {
    return m_request.valid() && m_request.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void RatingController::setUpAtLogin() {
    m_ratingCursor = gridRowCount();
    QCheckBox* box = m_view.autoRatingBox;
    if (readSetting(*m_context.settings, keys::autoRating).empty()) {
        box->setChecked(false);
        // The box now says off; a timer left running by a switch-on whose
        // setting could not be written would go on rating behind its back.
        setPeriod(m_view.ratingTimer, 0);
        return;
    }
    box->setChecked(true);
    startWalk();
}

void RatingController::boxClicked(bool checked) {
    if (!checked) {
        writeSetting(*m_context.settings, keys::autoRating, "");
        setPeriod(m_view.ratingTimer, 0);
        return;
    }
    writeSetting(*m_context.settings, keys::autoRating, kSwitchedOn);
    startWalk();
    m_context.prompts->message(m_view.window, QStringLiteral("系统提示"), QStringLiteral("开启自动评价成功"),
                               PromptIcon::Exclamation);
}

void RatingController::startWalk() {
    m_ratingCursor = gridRowCount();
    // Without the store's memory nothing can be told unrated: the walk then
    // finds every order rated and sends nothing.
    m_rated.clear();
    if (m_context.store) {
        if (auto rated = loadRatedOrders(*m_context.store)) {
            m_rated = std::move(*rated);
        } else {
            m_ratingCursor = 1;
        }
    }
    setPeriod(m_view.ratingTimer, kPeriodMs);
}

void RatingController::rateNextBuyer() {
    if (ratingInFlight()) return;
    if (m_request.valid()) m_request.get();
    while (m_ratingCursor > 1) {
        --m_ratingCursor;
        RatedOrder order;
        order.orderNumber = cellText(m_ratingCursor, RecordsPage::OrderNumberColumn);
        // Further units of an order, orders rated before, and rows without an
        // order number give nothing to rate: the tick goes on to the row above.
        if (order.orderNumber.empty() || m_rated.count(order.orderNumber)) continue;
        order.buyerNick = cellText(m_ratingCursor, RecordsPage::BuyerNickColumn);
        order.itemTitle = cellText(m_ratingCursor, RecordsPage::ItemNameColumn);
        if (!m_context.http || !m_context.settings || !m_context.store) return;

        const auto claimed =
            claimOrderRating(*m_context.store, order.orderNumber, deliveryTimeText(m_context.clock->localNow()));
        if (!claimed) {
            // The memory cannot be written: rating now could rate it again later.
            ++m_ratingCursor;
            return;
        }
        m_rated.insert(order.orderNumber);
        if (!*claimed) continue;  // rated meanwhile by another walk of this data

        const MarketHosts hosts = readMarketHosts(*m_context.settings);
        HttpRequest request;
        request.url = ratingUrl(hosts, order.orderNumber);
        request.method = "POST";
        request.body =
            ratingFormBody(order, m_context.senderAccount.toStdString(), m_view.ratingText->toPlainText().toStdString(),
                           *m_context.settings, m_context.cookies, hosts);
        HttpEngine* http = m_context.http;
        // The answer tells nothing the program acts on.
        m_request = std::async(std::launch::async, [http, request = std::move(request)] { http->perform(request); });
        return;
    }
}

int RatingController::gridRowCount() const {
    return m_view.gridRowCount ? m_view.gridRowCount() : 0;
}

std::string RatingController::cellText(int row, int column) const {
    return m_view.gridText ? m_view.gridText(row, column).toStdString() : std::string();
}

}  // namespace vartelo
