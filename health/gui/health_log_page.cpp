#include "health/gui/health_log_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "health/event_log.h"
#include "health/health_changes.h"
#include "health/health_monitor.h"
#include "store/utf8_path.h"

namespace vartelo {

namespace {

// The filter's entries and what each lets through.
enum Filter { All = 0, Deliveries = 1, Problems = 2 };

bool passes(int filter, EventKind kind) {
    switch (filter) {
        case Deliveries:
            return kind == EventKind::Delivery;
        case Problems:
            return kind == EventKind::Problem || kind == EventKind::Error;
        default:
            return true;
    }
}

}  // namespace

HealthLogPage::HealthLogPage(HealthMonitor* health, EventLog* log, std::function<void(const QUrl&)> openUrl,
                             QWidget* parent)
    : QWidget(parent), m_health(health), m_log(log), m_openUrl(std::move(openUrl)) {
    setObjectName(QStringLiteral("运行日志"));
    auto* layout = new QVBoxLayout(this);

    auto* problemsTitle = new QLabel(QStringLiteral("当前问题"), this);
    layout->addWidget(problemsTitle);
    m_problems = new QListWidget(this);
    m_problems->setObjectName(QStringLiteral("当前问题列表"));
    m_problems->setMaximumHeight(110);
    layout->addWidget(m_problems);

    auto* row = new QHBoxLayout;
    m_lastPass = new QLabel(this);
    m_lastPass->setObjectName(QStringLiteral("上次扫描"));
    row->addWidget(m_lastPass, 1);
    row->addWidget(new QLabel(QStringLiteral("显示："), this));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("事件类别"));
    m_filter->addItems({QStringLiteral("全部"), QStringLiteral("发货"), QStringLiteral("问题")});
    row->addWidget(m_filter);
    auto* openFolder = new QPushButton(QStringLiteral("打开日志文件夹"), this);
    openFolder->setObjectName(QStringLiteral("打开日志文件夹"));
    row->addWidget(openFolder);
    layout->addLayout(row);

    m_events = new QTreeWidget(this);
    m_events->setObjectName(QStringLiteral("事件列表"));
    m_events->setRootIsDecorated(false);
    m_events->setHeaderLabels({QStringLiteral("时间"), QStringLiteral("类别"), QStringLiteral("内容")});
    m_events->header()->resizeSection(0, 140);
    m_events->header()->resizeSection(1, 50);
    layout->addWidget(m_events, 1);

    connect(m_filter, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(openFolder, &QPushButton::clicked, this, [this] {
        if (m_log && m_openUrl) {
            m_openUrl(QUrl::fromLocalFile(QString::fromStdString(utf8OfPath(m_log->directory()))));
        }
    });

    // Cheap while nothing changed: one look at two counters a second, and
    // only while the page is in view.
    m_poll = new QTimer(this);
    m_poll->setInterval(1000);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (isVisible()) reloadIfChanged();
    });
    m_poll->start();
    reload();
}

void HealthLogPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadIfChanged();
}

void HealthLogPage::reloadIfChanged() {
    const unsigned long revision = (m_health ? m_health->revision() : 0) + (m_log ? m_log->revision() : 0);
    if (revision != m_seenRevision) reload();
}

void HealthLogPage::reload() {
    m_seenRevision = (m_health ? m_health->revision() : 0) + (m_log ? m_log->revision() : 0);

    m_problems->clear();
    if (m_health) {
        for (const Problem& p : m_health->openProblems()) {
            // The text names its kind already ("库存预警：…", "登录失效，…").
            m_problems->addItem(QString::fromStdString(localTimeText(p.since)) + QStringLiteral(" 起  ") +
                                QString::fromStdString(p.text));
        }
        const std::time_t last = m_health->lastPass();
        m_lastPass->setText(QStringLiteral("上次扫描：") +
                            (last ? QString::fromStdString(localTimeText(last)) : QStringLiteral("尚未扫描")));
    }
    if (m_problems->count() == 0) m_problems->addItem(QStringLiteral("运行正常，没有问题"));

    m_events->clear();
    if (!m_log) return;
    const int filter = m_filter->currentIndex();
    QList<QTreeWidgetItem*> items;
    for (const LoggedEvent& e : m_log->recent()) {
        if (!passes(filter, e.kind)) continue;
        items.append(new QTreeWidgetItem({QString::fromStdString(localTimeText(e.at)),
                                          QString::fromUtf8(eventKindTag(e.kind)), QString::fromStdString(e.text)}));
    }
    m_events->addTopLevelItems(items);
}

}  // namespace vartelo
