/*
 * Builds the page 销售统计 from a four-period summary table, a stock forecast table, a stacked bar
 * chart of daily orders, a status label and a refresh button. Every read goes through m_reader,
 * with loadSalesFigures as the work and showFigures as its completion. refresh starts a read
 * unless one is under way, in which case m_readAgain asks for exactly one more. showFigures either
 * starts that read, throwing away the result it got, or fills the tables and chart. Either way the
 * page ends a read by emitting figuresShown.
 */
#include "stats/gui/sales_page.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "store/clock.h"

namespace vartelo::stats {

namespace {

// Painted behind every cell of a stock row whose item is low.
const QColor kLowStock(255, 214, 214);

// An absent amount shows a dash. Otherwise cents split into yuan and two padded digits: 12345
// gives "¥123.45" and 5 gives "¥0.05".
QString amountText(const PeriodFigures& p) {
    if (!p.amountCents) return QStringLiteral("—");
    return QStringLiteral("¥%1.%2").arg(*p.amountCents / 100).arg(*p.amountCents % 100, 2, 10, QLatin1Char('0'));
}

// Enabled and selectable but without ItemIsEditable, so no cell can be edited. Numbers default to
// right alignment.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Tables start with no rows, which each read sets. The 22-pixel rows are what the summary's fixed
// height counts on.
QTableWidget* table(QWidget* parent, const char* name, const QStringList& headers) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    t->setObjectName(QString::fromUtf8(name));
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setDefaultSectionSize(22);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    return t;
}

// "11/15", "16", ... "12/1", ...: the month only where it changes.
QStringList dayLabels(const std::vector<std::string>& days) {
    QStringList labels;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const int month = std::stoi(days[i].substr(5, 2));
        const int day = std::stoi(days[i].substr(8, 2));
        labels << (i == 0 || day == 1 ? QStringLiteral("%1/%2").arg(month).arg(day) : QString::number(day));
    }
    return labels;
}

}  // namespace

SalesPage::SalesPage(RecordTableStore& store, const Clock& clock, std::filesystem::path logDirectory,
                     std::function<long long()> defaultThreshold, QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_clock(clock),
      m_logDirectory(std::move(logDirectory)),
      m_defaultThreshold(std::move(defaultThreshold)) {
    setObjectName(QStringLiteral("销售统计"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_summary = table(this, "统计概况表",
                      {QStringLiteral("时段"), QStringLiteral("发货订单"), QStringLiteral("发出卡密"),
                       QStringLiteral("销售额"), QStringLiteral("买家数"), QStringLiteral("问题"),
                       QStringLiteral("暂停发货"), QStringLiteral("放行"), QStringLiteral("不发货")});
    m_summary->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Four rows of 22 plus the header and a small margin, so the four periods loadSalesFigures
    // returns fit without a scroll bar.
    m_summary->setFixedHeight(4 * 22 + m_summary->horizontalHeader()->sizeHint().height() + 4);
    top->addWidget(m_summary, 5);
    m_stock = table(this, "库存预计表",
                    {QStringLiteral("宝贝名称"), QStringLiteral("剩余库存"), QStringLiteral("近7日售出"),
                     QStringLiteral("预计可售天数")});
    m_stock->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_stock->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Matched to the summary so the two tables sit level. Items beyond what fits scroll.
    m_stock->setFixedHeight(m_summary->height());
    top->addWidget(m_stock, 4);
    layout->addLayout(top);

    // The chart starts empty. showChart replaces its series and axes on every read.
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("近30日每日订单（按宝贝）"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_chartView = new QChartView(chart, this);
    m_chartView->setObjectName(QStringLiteral("每日订单图"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_chartView, 1);

    auto* bottom = new QHBoxLayout;
    m_updated = new QLabel(this);
    m_updated->setObjectName(QStringLiteral("统计更新时间"));
    bottom->addWidget(m_updated, 1);
    auto* refreshButton = new QPushButton(QStringLiteral("刷新统计"), this);
    refreshButton->setObjectName(QStringLiteral("刷新统计"));
    bottom->addWidget(refreshButton);
    layout->addLayout(bottom);

    connect(refreshButton, &QPushButton::clicked, this, &SalesPage::refresh);
}

SalesPage::~SalesPage() = default;

// Every time the page comes into view, its figures are read again.
void SalesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void SalesPage::noteDeliveries() {
    // While hidden, nothing is read. The next showEvent catches up.
    if (isVisible()) refresh();
}

void SalesPage::refresh() {
    // Any number of calls during a read collapse into one further read.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    startRead();
}

void SalesPage::startRead() {
    m_reading = true;
    m_updated->setText(QStringLiteral("正在统计…"));
    // The threshold and the local time are taken here, when the read starts. The worker gets a
    // pointer to the store and a copy of the log folder path.
    const long long threshold = m_defaultThreshold ? m_defaultThreshold() : 0;
    m_reader.start([store = &m_store, now = m_clock.localNow(), logDirectory = m_logDirectory,
                    threshold] { return loadSalesFigures(*store, now, logDirectory, threshold); },
                   [this](const std::optional<SalesFigures>& figures) { showFigures(figures); });
}

void SalesPage::showFigures(const std::optional<SalesFigures>& figures) {
    // Cleared first, so the startRead below and later refresh calls see no read under way.
    m_reading = false;
    // A read asked for meanwhile replaces this one. Its result, even a good one, is dropped, and
    // figuresShown waits for the newer read.
    if (m_readAgain) {
        m_readAgain = false;
        startRead();
        return;
    }
    // On failure the tables and chart keep the last good figures. Only the label says they are
    // stale.
    if (!figures) {
        m_updated->setText(QStringLiteral("发货记录无法读取，统计未更新"));
        Q_EMIT figuresShown();
        return;
    }
    m_summary->setRowCount(static_cast<int>(figures->periods.size()));
    for (int row = 0; row < static_cast<int>(figures->periods.size()); ++row) {
        const PeriodFigures& p = figures->periods[static_cast<std::size_t>(row)];
        m_summary->setItem(row, 0, cell(QString::fromUtf8(p.caption), Qt::AlignLeft | Qt::AlignVCenter));
        m_summary->setItem(row, 1, cell(QString::number(p.orders)));
        m_summary->setItem(row, 2, cell(QString::number(p.cards)));
        auto* amount = cell(amountText(p));
        // The tooltip appears only when an amount is shown and some deliveries lacked one. With no
        // amount at all, the dash alone shows.
        if (p.amountCents && p.ordersWithoutAmount > 0)
            amount->setToolTip(QStringLiteral("另有 %1 笔较早的发货没有记下金额").arg(p.ordersWithoutAmount));
        m_summary->setItem(row, 3, amount);
        m_summary->setItem(row, 4, cell(QString::number(p.buyers)));
        m_summary->setItem(row, 5, cell(QString::number(p.problems)));
        m_summary->setItem(row, 6, cell(QString::number(p.held)));
        m_summary->setItem(row, 7, cell(QString::number(p.released)));
        m_summary->setItem(row, 8, cell(QString::number(p.refused)));
    }

    m_stock->setRowCount(static_cast<int>(figures->stock.size()));
    for (int row = 0; row < static_cast<int>(figures->stock.size()); ++row) {
        const ItemStock& s = figures->stock[static_cast<std::size_t>(row)];
        // Days left shows with one decimal, or a dash when loadSalesFigures left it empty
        // (unreadable stock or nothing sold in the week).
        const QString days = s.daysLeft ? QString::number(*s.daysLeft, 'f', 1) : QStringLiteral("—");
        QTableWidgetItem* items[] = {cell(QString::fromStdString(s.item), Qt::AlignLeft | Qt::AlignVCenter),
                                     cell(s.stock ? QString::number(*s.stock) : QStringLiteral("无法读取")),
                                     cell(QString::number(s.soldLastWeek)), cell(days)};
        for (int column = 0; column < 4; ++column) {
            // The whole row is tinted, not only the stock cell.
            if (s.low) items[column]->setBackground(kLowStock);
            m_stock->setItem(row, column, items[column]);
        }
    }
    showChart(*figures);
    // The time shown is when the figures were put on the page, read from the clock now, not the
    // local time the read counted from.
    m_updated->setText(QStringLiteral("统计于 ") +
                       QDateTime::fromSecsSinceEpoch(m_clock.now()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    Q_EMIT figuresShown();
}

void SalesPage::showChart(const SalesFigures& figures) {
    QChart* chart = m_chartView->chart();
    // removeAllSeries disposes of the old series. Axes are only detached by removeAxis, so each is
    // deleted here. axes() returns a copy, so removing during the loop is fine.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    auto* series = new QStackedBarSeries;
    long long highest = 0;
    // Every perDay vector has one count per day in figures.days, so the indices line up. highest
    // becomes the tallest stacked bar.
    std::vector<long long> dayTotals(figures.days.size());
    for (const ItemOrders& item : figures.ordersByItem) {
        auto* set = new QBarSet(QString::fromStdString(item.item));
        for (std::size_t day = 0; day < item.perDay.size(); ++day) {
            *set << static_cast<qreal>(item.perDay[day]);
            dayTotals[day] += item.perDay[day];
        }
        series->append(set);
    }
    for (long long total : dayTotals) highest = std::max(highest, total);
    series->setBarWidth(0.7);
    chart->addSeries(series);

    auto* days = new QBarCategoryAxis;
    days->append(dayLabels(figures.days));
    // Upright, thirty labels fit under the bars on the page's width.
    days->setLabelsAngle(-90);
    QFont small = days->labelsFont();
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.85);
    days->setLabelsFont(small);
    chart->addAxis(days, Qt::AlignBottom);
    series->attachAxis(days);
    auto* orders = new QValueAxis;
    orders->setLabelFormat(QStringLiteral("%d"));
    // At least 4, so an empty or near-empty month still gets a usable scale: a tallest bar of 2
    // gives 0–4 before nice numbers round it.
    orders->setRange(0, static_cast<qreal>(std::max<long long>(highest, 4)));
    orders->applyNiceNumbers();
    chart->addAxis(orders, Qt::AlignLeft);
    series->attachAxis(orders);
    // With no items there is nothing to name, so the legend is hidden.
    chart->legend()->setVisible(!figures.ordersByItem.empty());
}

}  // namespace vartelo::stats
