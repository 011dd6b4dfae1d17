// The pending list is never read in silence: orders on it that cannot be read,
// and a list page of a layout the scan does not know, are problems the seller
// sees at every pass (pane 3) and is told of once (status, tray, log, notices);
// they clear when the page is read whole again. A lost login is told by the
// login, not by the page's title.

#include <mutex>

#include "delivery/health_reporter.h"
#include "delivery_fixture.h"
#include "health/health_monitor.h"
#include "net/text_encoding.h"
#include "notify/health_notifier.h"
#include "notify/send_queue.h"
#include "tests/net/loopback_server.h"
#include "tools/market-sim/sim_pages.h"

namespace vartelo::testing {
namespace {

class PageProblems : public DeliveryFixture {
protected:
    void SetUp() override {
        DeliveryFixture::SetUp();
        told = health.subscribe([this](const HealthChange& c) {
            std::lock_guard g(lock);
            changes.push_back((c.began ? "+" : "-") + std::string(problemKindRow(c.problem.condition)->caption));
        });
        // Every notice the policy lets through, as a channel would receive it.
        queue.setChannels({{notify::ChannelType::Webhook, "http://127.0.0.1:1/hook", "", {}}});
        notify::PolicySettings settings;
        settings.summaryAt = -1;
        notifier = std::make_unique<notify::HealthNotifier>(health, queue, nullptr, settings);
    }
    void TearDown() override {
        notifier.reset();
        DeliveryFixture::TearDown();
    }

    void pass() {
        auto inner = std::shared_ptr<DeliveryObserver>(&observer, [](DeliveryObserver*) {});
        HealthReporter reporter(
            health, nullptr, store.get(), memory, [](const std::string&) { return -1LL; }, inner);
        DeliveryCycle cycle(env, reporter, ledger);
        cycle.run();
        reporter.passEnded();
    }
    // The list is served by a raw server instead of market-sim.
    void serveList(test::LoopbackServer& server, const std::string& utf8Page) {
        server.script({test::rawResponse("200 OK", {"Content-Type: text/html; charset=GBK"}, utf8ToGbk(utf8Page))});
        env.pendingListUrl = [&server] { return server.url("/user/order_list_new.htm"); };
    }
    std::vector<std::string> changeList() {
        std::lock_guard g(lock);
        return changes;
    }
    std::vector<notify::Notice> notices() {
        queue.waitIdle(std::chrono::seconds(10));
        std::lock_guard g(lock);
        return sent;
    }
    int shown(const std::string& text) {
        std::lock_guard g(observer.m);
        return static_cast<int>(std::count(observer.texts.begin(), observer.texts.end(), text));
    }

    HealthMonitor health;
    PassMemory memory;
    std::mutex lock;
    std::vector<std::string> changes;
    Subscription told;
    std::vector<notify::Notice> sent;
    notify::SendQueue queue{{}, [this](const notify::ChannelConfig&, const notify::Notice& n, const auto&) {
                                std::lock_guard g(lock);
                                sent.push_back(n);
                                return std::string();
                            }};
    std::unique_ptr<notify::HealthNotifier> notifier;
};

// The list's title over markup the scan does not know: within one pass the
// seller sees the problem and is notified, and it is never a lost login.
TEST_F(PageProblems, AListOfAnUnknownLayoutIsShownWithinOnePassAndNotified) {
    test::LoopbackServer server(test::LoopbackServer::Mode::Scripted);
    serveList(server,
              "<html><head><title>已卖出的宝贝 - 等待发货</title></head><body><div class=\"deal-card\">"
              "<em>订单号 1001</em><b>买家：alice</b><i>点卡 × 1</i></div></body></html>");
    pass();
    EXPECT_EQ(changeList(), std::vector<std::string>{"+待发货页面无法读取"});
    EXPECT_EQ(shown(listText::notUnderstood), 1);
    EXPECT_EQ(shown(status::noneFound), 0);
    const auto got = notices();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, notify::NoticeKind::PendingPageUnread);
    EXPECT_EQ(got[0].phase, notify::NoticePhase::Began);
    EXPECT_NE(got[0].text.find(listText::notUnderstood), std::string::npos) << got[0].text;

    // Told at every pass while it lasts; begun and notified once.
    pass();
    EXPECT_EQ(shown(listText::notUnderstood), 2);
    EXPECT_EQ(changeList(), std::vector<std::string>{"+待发货页面无法读取"});

    // The list as the scan knows it, empty: the problem clears.
    env.pendingListUrl = [this] { return pendingListUrl(hosts); };
    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+待发货页面无法读取", "-待发货页面无法读取"}));
}

// One trade of the list cannot be read (a planted nick): the others go out,
// and "待发货页面有 N 个订单无法读取" stands at every pass until every title on
// the page is read.
TEST_F(PageProblems, UnreadOrdersAreAProblemAtEveryPassUntilEveryTitleIsRead) {
    monitor("A");
    stock("A", {{"n", "1"}, {"n", "2"}, {"n", "3"}});
    const std::string evil = "evil&amp;\"></span><span class=\"ww ww:token\" ww:params=\"nick=evil2";
    ASSERT_TRUE(sim.addOrders({{"E1", "e1", "A", "1.00", "1", evil},
                               {"E1", "e2", "A", "1.00", "1", evil},
                               {"G1", "g1", "A", "1.00", "1", "bob"}}));
    const std::string unread = listText::unreadOrders(2);
    EXPECT_EQ(unread, "待发货页面有 2 个订单无法读取");
    pass();
    pass();
    EXPECT_EQ(simState("G1"), "shipped");
    EXPECT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(simState("E1"), "pending");
    EXPECT_EQ(shown(unread), 2);
    EXPECT_EQ(changeList(), std::vector<std::string>{"+待发货页面无法读取"});
    ASSERT_EQ(health.openProblems().size(), 1u);
    EXPECT_EQ(health.openProblems()[0].text, unread);

    // The odd trade leaves the list (shipped by hand): every title is read.
    ASSERT_TRUE(sim.reset());
    auto [cookie2, token] = sim.openSession();
    cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
    cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+待发货页面无法读取", "-待发货页面无法读取"}));
    EXPECT_EQ(shown(unread), 2);
}

// A page without block markup whose six patterns disagree by one missing
// total: nothing on it is delivered, and the seller is told.
TEST_F(PageProblems, AFlatPageMissingATotalDeliversNothingAndSaysSo) {
    monitor("A");
    stock("A", {{"n", "1"}, {"n", "2"}});
    std::string page = marketsim::renderOrderListPage(
        {{"F1", "f1", "A", "1.00", "1", "alice"}, {"F2", "f2", "A", "1.00", "1", "bob"}}, marketsim::PageLayout::Flat);
    test::LoopbackServer server(test::LoopbackServer::Mode::Scripted);
    const std::string total = "<li class=\"total\">";
    serveList(server, page.replace(page.find(total), total.size(), "<li class=\"sum\">"));
    pass();
    EXPECT_TRUE(client.messages().empty());
    EXPECT_TRUE(loadDeliveryRecords(*store).value().empty());
    EXPECT_EQ(shown(listText::unreadOrders(2)), 1);
    EXPECT_TRUE(health.isOpen(ProblemKind::PendingPageUnread));
}

// Sent on through the login and landed on the seller's home page (a login
// that signs in again by itself): the login ended, the page is not read.
TEST_F(PageProblems, ALoginOnTheWayIsALostLoginNotAPageProblem) {
    test::LoopbackServer server(test::LoopbackServer::Mode::Scripted);
    server.script({test::rawResponse("302 Found", {"Location: /my_taobao.htm"}, ""),
                   test::rawResponse("200 OK", {"Content-Type: text/html; charset=GBK"},
                                     utf8ToGbk(marketsim::renderMyTaobaoPage("卖家")))});
    env.pendingListUrl = [&server] { return server.url("/user/order_list_new.htm"); };
    env.loginPageUrl = [&server] { return server.url("/"); };
    pass();
    EXPECT_EQ(changeList(), std::vector<std::string>{"+登录失效"});
    EXPECT_EQ(shown(listText::notUnderstood), 0);
}

}  // namespace
}  // namespace vartelo::testing
