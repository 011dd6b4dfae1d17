#pragma once
// RatingController: the automatic buyer rating. 选择框3 switches it, the setting
// 自动评价选项/自动评价 keeps the switch across runs, and each tick of
// 自动评价时钟 rates one order of the records grid, walking from its last row
// up to row 1 and then idling until a tick of the box or a login starts a new
// walk.
//
// A walk rates an order number once, however many rows (units) it has: a row
// whose order was rated earlier in the walk is passed over within the same
// tick, so a tick still sends at most one rating.

#include <QObject>
#include <set>
#include <string>

namespace vartelo {

struct AppContext;
class MainWindow;

class RatingController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 6000;

    // Child of the window; connects 选择框3's clicks to itself.
    RatingController(AppContext& context, MainWindow& window);

    // Run by every recognised login: the switch as the settings file holds it.
    void setUpAtLogin();
    // 选择框3 clicked, checked being its new state.
    void boxClicked(bool checked);
    // One tick of 自动评价时钟. The request runs on the engine's worker while
    // this thread waits, without handling events, so no second tick can start
    // a rating inside this one.
    void rateNextBuyer();

    // The grid row just below the next row to rate (row 0 is the title row).
    int ratingCursor() const { return m_ratingCursor; }

private:
    void startWalk();
    int gridRowCount() const;
    std::string cellText(int row, int column) const;

    AppContext& m_context;
    MainWindow& m_window;
    int m_ratingCursor = 0;
    std::set<std::string> m_ratedThisWalk;
};

}  // namespace vartelo
