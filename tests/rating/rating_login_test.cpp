// The rating as a recognised login sets it up, in the whole program against
// the stand-in marketplace: the switch comes back from the settings file
// without a message, and the ratings go out with the session the login
// browser holds.

#include <QAbstractButton>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include "app/application.h"
#include "app/main_window.h"
#include "net/system_cookie_store.h"
#include "rating/gui/rating_controller.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tests/app/shell_fixture.h"
#include "tests/login/web_wait.h"
#include "tools/market-sim/sim_process.h"
#include "ui/timer_period.h"

using namespace vartelo;
using namespace vartelo::test;
using vartelo::marketsim::SimProcess;
using vartelo::testing::kWebTimeoutMs;

class RatingLoginTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loginRestoresTheSwitchAndRatesWithItsSession_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("on") << QStringLiteral("是");
        QTest::newRow("off") << QString();
    }
    void loginRestoresTheSwitchAndRatesWithItsSession() {
        QFETCH(QString, stored);
        const bool on = !stored.isEmpty();
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ShellFixture f;
        AppContext& context = f.application().context();
        writeSetting(*context.settings, keys::loginScheme, "http");
        writeSetting(*context.settings, keys::loginHost, sim.host());
        writeSetting(*context.settings, keys::ratingHost, sim.host());
        writeSetting(*context.settings, keys::autoRating, stored.toStdString());
        DeliveryRecord record;
        record.itemName = "点卡";
        record.orderNumber = "5001";
        record.buyerNick = "买家";
        record.quantity = 1;
        QVERIFY(recordDelivery(*context.store, record));

        QVERIFY(f.startShown());
        MainWindow* w = f.application().mainWindow();
        auto* box = child<QCheckBox>(w, "选择框3");
        QVERIFY(!box->isChecked());
        QVERIFY(QTest::qWaitFor(
            [w] { return child<QAbstractButton>(w, "按钮5")->text() == QStringLiteral("停止监控"); }, kWebTimeoutMs));

        QCOMPARE(box->isChecked(), on);
        QCOMPARE(periodOf(w->ratingTimer()), on ? RatingController::kPeriodMs : 0);
        QCOMPARE(w->rating()->ratingCursor(), 2);
        QVERIFY(f.prompts.shown.empty());
        if (!on) return;

        w->rating()->rateNextBuyer();
        QTRY_VERIFY_WITH_TIMEOUT(!w->rating()->ratingInFlight(), 30000);
        const auto ratings = sim.ratings();
        QCOMPARE(ratings.size(), std::size_t(1));
        QCOMPARE(ratings[0].at("tradeID").get<std::string>(), std::string("5001"));
        // The form carries the token of the session the login browser started.
        const std::string token = context.cookies->valueFor("127.0.0.1", "_tb_token_").value_or("");
        QVERIFY(!token.empty());
        QVERIFY(ratings[0].at("body").get<std::string>().starts_with("_tb_token_=" + token + "&"));
    }
};

QTEST_MAIN(RatingLoginTest)
#include "rating_login_test.moc"
