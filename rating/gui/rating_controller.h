#pragma once
// RatingController: the automatic buyer rating. 选择框3 switches it, the setting
// 自动评价选项/自动评价 keeps the switch across runs, and each tick of
// 自动评价时钟 rates one order of the records grid, walking from its last row
// up to row 1 and then idling until a tick of the box or a login starts a new
// walk.
//
// An order is rated at most once, ever: the store remembers every order rated
// (beside the records), and a walk passes over those within the same tick, so
// that the keep-alive reload of the login page, which starts a new walk, sends
// nothing again. The order is marked before its rating goes out. The request
// runs on a thread of its own; the window goes on while it runs, and ticks
// that come meanwhile send nothing.

#include <QObject>
#include <QString>
#include <functional>
#include <future>
#include <set>
#include <string>

class QCheckBox;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace vartelo {

struct AppContext;

// What the rating uses of the main window, filled in by the window.
struct RatingView {
    QWidget* window = nullptr;             // parent of the prompts
    QCheckBox* autoRatingBox = nullptr;    // 选择框3
    QPlainTextEdit* ratingText = nullptr;  // 编辑框5
    QTimer* ratingTimer = nullptr;         // 自动评价时钟
    // The delivered-cards grid as the seller sees it, row 0 the title row.
    std::function<int()> gridRowCount;
    std::function<QString(int row, int column)> gridText;
};

class RatingController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 6000;

    // Connects 选择框3's clicks to itself.
    RatingController(AppContext& context, const RatingView& view, QObject* parent);
    // Waits for a rating still on its way.
    ~RatingController() override;

    // Run by every recognised login: the switch as the settings file holds it.
    void setUpAtLogin();
    // 选择框3 clicked, checked being its new state.
    void boxClicked(bool checked);
    // One tick of 自动评价时钟: sends the next order's rating without waiting
    // for the answer.
    void rateNextBuyer();

    // The grid row just below the next row to rate (row 0 is the title row).
    int ratingCursor() const { return m_ratingCursor; }
    // A rating request is on its way.
    bool ratingInFlight() const;

private:
    void startWalk();
    int gridRowCount() const;
    std::string cellText(int row, int column) const;

    AppContext& m_context;
    RatingView m_view;
    int m_ratingCursor = 0;
    // Orders rated, as the store held them at the walk's start plus those this
    // run rated since.
    std::set<std::string> m_rated;
    std::future<void> m_request;
};

}  // namespace vartelo
