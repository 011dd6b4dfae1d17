#pragma once
// The page 销售统计: today's, yesterday's, the last 7 and 30 days' figures, the
// orders of each of the last 30 days stacked by item, and how long each
// item's stock lasts at the last week's rate. The figures are read on a worker
// thread whenever the page comes into view and after a pass delivered while
// it is in view; the page needs nothing of the window.

#include <QWidget>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "stats/sales_figures.h"
#include "ui/off_thread.h"

class QChartView;
class QLabel;
class QTableWidget;

namespace vartelo {

class RecordTableStore;
class Clock;

namespace stats {

class SalesPage : public QWidget {
    Q_OBJECT
public:
    // clock gives the local time the periods count back from; logDirectory
    // holds the event log (empty: no problems counted); defaultThreshold the
    // low-stock threshold of items without their own, read at each read.
    SalesPage(RecordTableStore& store, const Clock& clock, std::filesystem::path logDirectory,
              std::function<long long()> defaultThreshold, QWidget* parent = nullptr);
    ~SalesPage() override;

    // Reads the figures again (once more after the read under way, if one is).
    void refresh();
    // A pass delivered: the figures move, if anyone is looking.
    void noteDeliveries();

    QTableWidget* summaryTable() const { return m_summary; }
    QTableWidget* stockTable() const { return m_stock; }
    QChartView* chartView() const { return m_chartView; }

Q_SIGNALS:
    // The figures of a read are on the page (or its failure is).
    void figuresShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startRead();
    void showFigures(const std::optional<SalesFigures>& figures);
    void showChart(const SalesFigures& figures);

    RecordTableStore& m_store;
    const Clock& m_clock;
    std::filesystem::path m_logDirectory;
    std::function<long long()> m_defaultThreshold;
    QTableWidget* m_summary = nullptr;
    QTableWidget* m_stock = nullptr;
    QChartView* m_chartView = nullptr;
    QLabel* m_updated = nullptr;
    bool m_reading = false;
    bool m_readAgain = false;
    OffThread m_reader{this};  // last: the work under way ends before the rest goes
};

}  // namespace stats
}  // namespace vartelo
