// The automatic rating in a whole application on a temp data directory, rating
// against market-sim with a session in the program's cookie store. The walk is
// driven tick by tick through rateNextBuyer; one test lets the real timer tick.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/guarded_application.h"
#include "app/main_window.h"
#include "app/monitor_settings_page.h"
#include "net/system_cookie_store.h"
#include "rating/gui/rating_controller.h"
#include "rating/rating_form.h"
#include "records/gui/records_page.h"
#include "shell_fixture.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tests/net/loopback_server.h"
#include "tools/market-sim/sim_process.h"
#include "ui/app_context.h"
#include "ui/timer_period.h"

using namespace vartelo;
using namespace vartelo::test;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

DeliveryRecord row(const std::string& orderNumber, const std::string& item = "点卡", const std::string& nick = "买家") {
    DeliveryRecord r;
    r.itemName = item;
    r.orderNumber = orderNumber;
    r.buyerNick = nick;
    r.quantity = 1;
    r.cardNumber = "K" + orderNumber;
    r.cardSecret = "M" + orderNumber;
    r.deliveredAt = "2013年7月9日10时5分3秒";
    return r;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

class RatingWalkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<marketsim::SimProcess> m_sim;
    std::unique_ptr<ShellFixture> m_shell;
    MainWindow* m_window = nullptr;
    std::string m_token;

    AppContext& context() { return m_shell->application().context(); }
    RatingController* rating() { return m_window->rating(); }
    QCheckBox* box() { return child<QCheckBox>(m_window, "选择框3"); }
    QTimer* timer() { return child<QTimer>(m_window, "自动评价时钟"); }
    int gridRows() { return m_window->recordsPage()->gridRowCount(); }
    std::string setting() { return readSetting(*context().settings, keys::autoRating); }

    void addRows(const std::vector<DeliveryRecord>& rows) {
        for (const DeliveryRecord& r : rows) QVERIFY(recordDelivery(*context().store, r));
        m_window->recordsPage()->loadDeliveryRecords();
    }

    // The trade ids market-sim has recorded, in the order the ratings came.
    std::vector<std::string> rated() {
        std::vector<std::string> ids;
        for (const auto& r : m_sim->ratings()) ids.push_back(r.at("tradeID").get<std::string>());
        return ids;
    }

    // One tick of the rating timer, then the answer of the rating it sent.
    void tick() {
        rating()->rateNextBuyer();
        QTRY_VERIFY_WITH_TIMEOUT(!rating()->ratingInFlight(), 30000);
    }

    int ratingRequests() {
        int count = 0;
        for (const auto& r : m_sim->requests()) count += r.at("path") == "/remark_buyer.jhtml" ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase() {
        m_sim = std::make_unique<marketsim::SimProcess>();
        QVERIFY(m_sim->started());
    }

    void init() {
        QVERIFY(m_sim->reset());
        m_shell = std::make_unique<ShellFixture>();
        writeSetting(*m_shell->application().context().settings, keys::ratingHost, m_sim->host());
        m_window = m_shell->startWithClient();
        QVERIFY(m_window);
        auto [cookie2, token] = m_sim->openSession();
        m_token = token;
        QVERIFY(context().cookies->add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"}));
        QVERIFY(context().cookies->add(Cookie{"_tb_token_", token, "127.0.0.1", "/"}));
    }

    void cleanup() {
        m_window = nullptr;
        m_shell.reset();
    }

    void titleRowOnlyNeverSends() {
        QCOMPARE(gridRows(), 1);
        box()->click();
        QCOMPARE(m_shell->prompts.shown.size(), std::size_t(1));
        QCOMPARE(m_shell->prompts.shown[0].title, QStringLiteral("系统提示"));
        QCOMPARE(m_shell->prompts.shown[0].text, QStringLiteral("开启自动评价成功"));
        QCOMPARE(m_shell->prompts.shown[0].icon, PromptIcon::Exclamation);
        QCOMPARE(setting(), std::string("是"));
        QCOMPARE(periodOf(timer()), 6000);

        for (int i = 0; i < 3; ++i) tick();
        QCOMPARE(ratingRequests(), 0);
        QCOMPARE(periodOf(timer()), 6000);
    }

    void threeOrdersRatedFromTheLastRowUp() {
        addRows({row("1001"), row("1002"), row("1003")});
        box()->click();
        QCOMPARE(rating()->ratingCursor(), 4);

        const std::vector<std::string> expected{"1003", "1002", "1001"};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            tick();
            QCOMPARE(rated().size(), i + 1);
            QCOMPARE(rated().back(), expected[i]);
        }
        // Idle: the timer runs on, its ticks send nothing.
        tick();
        tick();
        QCOMPARE(rated(), expected);
        QCOMPARE(ratingRequests(), 3);
        QCOMPARE(rating()->ratingCursor(), 1);
        QCOMPARE(periodOf(timer()), 6000);
    }

    void untickingStopsTickingRestartsFromTheLastRow() {
        addRows({row("1001"), row("1002"), row("1003")});
        box()->click();
        tick();
        QCOMPARE(rated(), std::vector<std::string>{"1003"});

        box()->click();
        QVERIFY(!box()->isChecked());
        QCOMPARE(periodOf(timer()), 0);
        QCOMPARE(setting(), std::string());
        QCOMPARE(m_shell->prompts.shown.size(), std::size_t(1));  // only the switch-on's

        // A delivery meanwhile: the new walk starts at the grid's current last row.
        addRows({row("1004")});
        box()->click();
        QCOMPARE(periodOf(timer()), 6000);
        QCOMPARE(rating()->ratingCursor(), 5);
        QCOMPARE(m_shell->prompts.shown.size(), std::size_t(2));
        for (int i = 0; i < 5; ++i) tick();
        // 1003 was rated in the first walk: never again.
        QCOMPARE(rated(), (std::vector<std::string>{"1003", "1004", "1002", "1001"}));
    }

    void loginSetsTheSwitchFromTheSettingsFile_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("wasRunning");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<int>("period");
        QTest::newRow("on") << QStringLiteral("是") << false << true << 6000;
        QTest::newRow("on, mid-walk") << QStringLiteral("是") << true << true << 6000;
        QTest::newRow("off") << QString() << false << false << 0;
        // A switch-on whose setting could not be written: the box shows off, so
        // nothing may go on rating.
        QTest::newRow("off, timer left running") << QString() << true << false << 0;
    }
    void loginSetsTheSwitchFromTheSettingsFile() {
        QFETCH(QString, stored);
        QFETCH(bool, wasRunning);
        QFETCH(bool, ticked);
        QFETCH(int, period);
        addRows({row("1001"), row("1002")});
        if (wasRunning) {
            box()->setChecked(true);
            setPeriod(timer(), 6000);
            tick();
        }
        QVERIFY(writeSetting(*context().settings, keys::autoRating, stored.toStdString()));

        m_window->setUpRatingAtLogin();
        QCOMPARE(box()->isChecked(), ticked);
        QCOMPARE(periodOf(timer()), period);
        QCOMPARE(rating()->ratingCursor(), 3);
        QVERIFY(m_shell->prompts.shown.empty());

        // A walk started at login rates from the last row, whatever an earlier one did.
        const int before = static_cast<int>(rated().size());
        tick();
        if (ticked) {
            QCOMPARE(static_cast<int>(rated().size()), before + 1);
            QCOMPARE(rated().back(), std::string("1002"));
        }
    }

    void formAsTheMarketplaceReceivesIt() {
        SettingsFile& settings = *context().settings;
        writeSetting(settings, keys::ratingItemId, "39512345678");
        writeSetting(settings, keys::ratingPictureUrl, "i1/T1abc_.jpg");
        writeSetting(settings, keys::ratingPrompt, "宝贝收到了吗？");
        writeSetting(settings, keys::ratingLeafCategory, "50018");
        writeSetting(settings, keys::ratingRootCategory, "40");
        writeSetting(settings, keys::ratingRaterUid, "11112222");
        writeSetting(settings, keys::ratingRatedUid, "33334444");
        context().senderAccount = QStringLiteral("卖家店");
        m_window->settingsPage()->ratingTextBox()->setPlainText(QStringLiteral("好评！\n谢谢"));
        // Another order's row stands below: none of its values may travel.
        addRows({row("246813579024681", "点卡 100元", "小明ming"), row("999", "别的宝贝", "别人")});
        box()->click();
        tick();  // row 2
        tick();  // row 1

        const auto ratings = m_sim->ratings();
        QCOMPARE(ratings.size(), std::size_t(2));
        const auto& r = ratings[1];
        QCOMPARE(q(r.at("tradeID")), QStringLiteral("246813579024681"));
        QCOMPARE(q(r.at("query")), QStringLiteral("spm=y2g45.0.83.49.edMg8H&tradeID=246813579024681"));
        QVERIFY(r.at("cookie").get<std::string>().find("cookie2=") != std::string::npos);

        const std::string id = "246813579024681";
        const std::vector<std::string> expected{
            "_tb_token_=" + m_token,
            "good-all=on",
            "bizOrderIds=" + id,
            "auctionId" + id + "=39512345678",
            "auctionPictUrl" + id + "=i1%2FT1abc_.jpg",
            "auctionSku" + id + "=",
            "prompt" + id + "=%B1%A6%B1%B4%CA%D5%B5%BD%C1%CB%C2%F0%A3%BF",
            "leafCatId" + id + "=50018",
            "rootCatId" + id + "=40",
            "auctionTitle" + id + "=%B5%E3%BF%A8%20100%D4%AA",
            "hiddenGoodNormalBad" + id + "=false",
            "isTaoModouOrder" + id + "=false",
            "rates" + id + "=1",
            "rateContents" + id + "=%BA%C3%C6%C0%A3%A1%0D%0A%D0%BB%D0%BB",
            "parentTradeId=" + id,
            "raterType=1",
            "raterUid=11112222",
            "ratedUid=33334444",
            "bizType=200",
            "needRateNum=1",
            "buyerNick=%D0%A1%C3%F7ming",
            "sellerNick=%C2%F4%BC%D2%B5%EA",
            "event_submit_do_create_rate=anything",
            "action=rate_action",
        };
        const std::vector<std::string> got = split(r.at("body").get<std::string>(), '&');
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) QCOMPARE(q(got[i]), q(expected[i]));

        const std::vector<std::string> other = split(ratings[0].at("body").get<std::string>(), '&');
        QCOMPARE(q(other[2]), QStringLiteral("bizOrderIds=999"));
        QCOMPARE(q(other[20]), QStringLiteral("buyerNick=%B1%F0%C8%CB"));
    }

    void orderNumberGoesIntoTheAddressEncoded() {
        addRows({row("12 34&x=1")});
        box()->click();
        tick();
        const auto ratings = m_sim->ratings();
        QCOMPARE(ratings.size(), std::size_t(1));
        QCOMPARE(q(ratings[0].at("query")), QStringLiteral("spm=y2g45.0.83.49.edMg8H&tradeID=12%2034%26x%3D1"));
        QCOMPARE(q(ratings[0].at("tradeID")), QStringLiteral("12 34&x=1"));
    }

    void anOrderOfSeveralUnitsIsRatedOnceEver() {
        DeliveryRecord second = row("2002");
        second.quantity = 2;
        addRows({row("2001"), second, second, row("2003")});
        box()->click();
        for (int i = 0; i < 4; ++i) tick();
        QCOMPARE(rated(), (std::vector<std::string>{"2003", "2002", "2001"}));
        QCOMPARE(rating()->ratingCursor(), 1);

        // The keep-alive reload counts as a login and starts a new walk: it
        // sends nothing again, and one more delivery is the only rating.
        addRows({row("2004")});
        m_window->setUpRatingAtLogin();
        QCOMPARE(periodOf(timer()), 6000);
        for (int i = 0; i < 5; ++i) tick();
        QCOMPARE(rated(), (std::vector<std::string>{"2003", "2002", "2001", "2004"}));
        QCOMPARE(ratingRequests(), 4);
    }

    // The memory is in the store: what an earlier run rated stays rated.
    void anOrderRatedInAnEarlierRunIsNotRatedAgain() {
        addRows({row("4001"), row("4002"), row("4003")});
        QCOMPARE(claimOrderRating(*context().store, "4002", "2013年7月9日"), std::optional<bool>(true));
        box()->click();
        for (int i = 0; i < 3; ++i) tick();
        QCOMPARE(rated(), (std::vector<std::string>{"4003", "4001"}));
        QCOMPARE(loadRatedOrders(*context().store), (std::optional<std::set<std::string>>{{"4001", "4002", "4003"}}));
    }

    // A rating whose answer is slow holds neither the window nor the next
    // ticks' rows: they send nothing until it has ended.
    void aSlowRatingDoesNotBlockTheWindow() {
        test::LoopbackServer silent(test::LoopbackServer::Mode::Silent);
        writeSetting(*context().settings, keys::ratingHost, "127.0.0.1:" + std::to_string(silent.port()));
        addRows({row("5001"), row("5002")});
        box()->click();

        QElapsedTimer took;
        took.start();
        rating()->rateNextBuyer();
        QVERIFY(took.elapsed() < 2000);
        QVERIFY(rating()->ratingInFlight());
        QTRY_COMPARE(silent.acceptedConnections(), 1);
        bool eventsRan = false;
        QTimer::singleShot(0, [&eventsRan] { eventsRan = true; });
        QTRY_VERIFY(eventsRan);  // the window's events run while the request waits
        QVERIFY(rating()->ratingInFlight());
        rating()->rateNextBuyer();  // a tick meanwhile sends nothing
        QCOMPARE(rating()->ratingCursor(), 2);
        silent.answerHeld(test::rawResponse("200 OK", {}, "ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!rating()->ratingInFlight(), 30000);
        QCOMPARE(silent.acceptedConnections(), 1);
    }

    void theTimersTicksRate() {
        addRows({row("3001"), row("3002")});
        box()->click();
        setPeriod(timer(), 5);
        QTRY_COMPARE(rated().size(), std::size_t(2));
        QTest::qWait(50);
        QCOMPARE(rated(), (std::vector<std::string>{"3002", "3001"}));
        QVERIFY(timer()->isActive());
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    RatingWalkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "rating_walk_test.moc"
