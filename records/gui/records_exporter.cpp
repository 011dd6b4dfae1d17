/*
 * Exports delivery records to a CSV file. start asks for the span through a dialog. run asks for
 * the file and hands a Job to a worker thread. done takes the worker's Outcome, closes the
 * progress dialog and tells the seller. The Job is shared: the worker fills total and written and
 * reads cancelled, while the progress timer and the cancel button read and set them. While m_job
 * is set no second export starts; done clears it, and the destructor cancels and waits for the
 * worker.
 */
#include "records/gui/records_exporter.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <unordered_set>

#include "records/csv_export.h"
#include "records/delivery_export.h"
#include "store/atomic_file.h"
#include "store/delivery_rows.h"
#include "store/delivery_time.h"
#include "store/tables.h"
#include "store/utf8_path.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

// Everything the worker needs is copied in before it starts, so work never touches the exporter;
// the GUI side reaches the Job through m_job and through the cancel lambda's weak pointer.
struct RecordsExporter::Job {
    RecordTableStore* store = nullptr;
    Choice choice;
    std::string searchText;
    std::filesystem::path file;
    // Set from the GUI thread by the cancel button or the destructor, and read by the worker;
    // total and written go the other way, from the worker to the progress timer.
    std::atomic<bool> cancelled{false};
    std::atomic<long long> total{0};
    std::atomic<long long> written{0};
};

// Starts as Failed, so every early return from work that only fills error reports a failure.
struct RecordsExporter::Outcome {
    enum class Kind { Written, Cancelled, Failed } kind = Kind::Failed;
    long long rows = 0;
    std::string error;
};

namespace {

QString defaultFileChoice(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("导出记录"), suggested,
                                        QStringLiteral("CSV 文件 (*.csv)"));
}

// Falls back to the home folder when no documents folder is known; the file name carries today as
// year, month and day digits.
QString suggestedFile(const QDate& today) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("已发卡密-%1.csv").arg(today.toString(u"yyyyMMdd")));
}

// The dialog 导出范围; nullopt when the seller gives up.
std::optional<RecordsExporter::Choice> askChoice(QWidget* parent, bool searching, const QDate& today) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("导出范围"));
    dialog.setWindowTitle(QStringLiteral("导出记录"));
    auto* all = new QRadioButton(QStringLiteral("全部记录"), &dialog);
    all->setObjectName(all->text());
    auto* days = new QRadioButton(QStringLiteral("按发货日期"), &dialog);
    days->setObjectName(days->text());
    auto* found = new QRadioButton(QStringLiteral("当前搜索结果"), &dialog);
    found->setObjectName(found->text());
    // The search choice is offered only while the grid is searching; with it disabled the seller
    // can still take all records or a span of days.
    found->setEnabled(searching);
    all->setChecked(true);
    // The span defaults to the thirty days before today through today.
    auto* from = new QDateEdit(today.addDays(-30), &dialog);
    from->setObjectName(QStringLiteral("起始日期"));
    auto* to = new QDateEdit(today, &dialog);
    to->setObjectName(QStringLiteral("结束日期"));
    // Both edits start disabled and follow the days button's toggled signal, so they can be used
    // only while that button is checked.
    for (QDateEdit* edit : {from, to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
        edit->setEnabled(false);
        QObject::connect(days, &QRadioButton::toggled, edit, &QWidget::setEnabled);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导出"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("导出"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* span = new QFormLayout;
    span->addRow(QStringLiteral("从"), from);
    span->addRow(QStringLiteral("到"), to);
    // The box layout becomes the dialog's own layout, and span, added into it, is owned through
    // it.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(all);
    layout->addWidget(days);
    layout->addLayout(span);
    layout->addWidget(found);
    layout->addWidget(buttons);

    // exec runs a nested event loop; every widget above is a child of this stack dialog and is
    // deleted with it when the function returns.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    RecordsExporter::Choice choice;
    if (days->isChecked()) {
        choice.kind = RecordsExporter::Choice::Kind::Days;
        // The two ends are sorted, so a span entered backwards still covers the days between them.
        choice.from = std::min(from->date(), to->date());
        choice.to = std::max(from->date(), to->date());
    } else if (found->isChecked()) {
        choice.kind = RecordsExporter::Choice::Kind::Search;
    }
    return choice;
}

// Packs a date into one integer that orders as the calendar does: month and day each take two
// decimal places below the year, so comparing numbers compares days.
int dayNumberOf(const QDate& date) {
    return date.year() * 10000 + date.month() * 100 + date.day();
}

// std::tm counts years from 1900 and months from 0, hence the offsets.
QDate todayOf(const Clock& clock) {
    const std::tm local = clock.localNow();
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

RecordsExporter::RecordsExporter(AppContext& context, QWidget* page)
    : QObject(page), m_context(context), m_page(page), m_chooseFile(defaultFileChoice) {}

// The worker sees the flag at its next check and returns without writing; waiting keeps it from
// running on past the exporter.
RecordsExporter::~RecordsExporter() {
    if (m_job) m_job->cancelled = true;
    m_worker.wait();
}

void RecordsExporter::start(const QString& searchText) {
    if (isRunning() || !m_context.store) return;
    // The dialog's event loop runs while it is up: the page may go meanwhile.
    QPointer<RecordsExporter> self(this);
    // The search choice is enabled only for a non-empty search text.
    const auto choice = askChoice(m_page, !searchText.isEmpty(), todayOf(*m_context.clock));
    if (!self || !choice) return;
    run(*choice, searchText);
}

void RecordsExporter::run(const Choice& choice, const QString& searchText) {
    if (isRunning() || !m_context.store) return;
    QPointer<RecordsExporter> self(this);
    // The file dialog also runs an event loop, so the exporter may be gone or another export
    // started when it returns. An empty path, including the one an empty chooser gives, ends here.
    const QString path = m_chooseFile ? m_chooseFile(m_page, suggestedFile(todayOf(*m_context.clock))) : QString();
    if (!self || path.isEmpty() || isRunning()) return;

    auto job = std::make_shared<Job>();
    job->store = m_context.store;
    job->choice = choice;
    job->searchText = searchText.toStdString();
    job->file = pathFromUtf8(path.toStdString());
    m_job = job;
    // work gets only the Job and runs off the GUI thread; the second callback hands its Outcome to
    // done.
    m_worker.start([job] { return work(*job); }, [this](const Outcome& outcome) { done(outcome); });
    showProgress();
}

// Runs on the worker. It loads every record and the unfinished states, filters them by the choice,
// then builds the whole CSV in memory. Only then is it written in one atomic replace, so a cancel
// returns before any byte reaches the file.
RecordsExporter::Outcome RecordsExporter::work(Job& job) {
    Outcome outcome;
    RecordTableStore& store = *job.store;
    auto records = loadDeliveryRecords(store);
    // The states are read only when the records were; either failing gives the same error.
    const auto states = records ? unfinishedStatesBySeq(store) : std::nullopt;
    if (!records || !states) {
        outcome.error = "已发卡密.edb 无法读取";
        return outcome;
    }
    if (job.choice.kind == Choice::Kind::Search) {
        const auto found = findDeliveryRowSeqs(store, job.searchText);
        if (!found) {
            outcome.error = "已发卡密.edb 无法读取";
            return outcome;
        }
        const std::unordered_set<long long> matches(found->begin(), found->end());
        // Keeps only the records whose seq the search found, in their table order.
        std::erase_if(*records, [&matches](const DeliveryRecord& r) { return !matches.contains(r.seq); });
    } else if (job.choice.kind == Choice::Kind::Days) {
        const int first = dayNumberOf(job.choice.from);
        const int last = dayNumberOf(job.choice.to);
        // A record whose 发货时间 names no day cannot be placed in the span.
        std::erase_if(*records, [first, last](const DeliveryRecord& r) {
            const auto at = parseDeliveryTime(r.deliveredAt);
            // Otherwise the record stays when its day number lies between first and last, both
            // ends included.
            if (!at) return true;
            const int day = vartelo::dayNumberOf(*at);
            return day < first || day > last;
        });
    }
    // total counts the rows left after filtering, so the progress bar measures only what is
    // exported.
    job.total = static_cast<long long>(records->size());

    // The byte order mark comes first, then the title row, then one row per record.
    std::string out = kCsvByteOrderMark;
    appendCsvRow(out, deliveryExportTitles());
    long long n = 0;
    for (const DeliveryRecord& record : *records) {
        // Checked every few hundred rows: a cancel is felt at once, and the
        // check costs nothing beside the rows.
        if (n % 256 == 0) {
            if (job.cancelled) {
                outcome.kind = Outcome::Kind::Cancelled;
                return outcome;
            }
            // written trails by at most 255 rows: with 600 records it reads 0, 256 and 512 during
            // the loop, and 600 only after a successful write.
            job.written = n;
        }
        appendCsvRow(out, deliveryExportRow(*states, record));
        ++n;
    }
    // A cancel that arrives after the last check inside the loop still stops the write here.
    if (job.cancelled) {
        outcome.kind = Outcome::Kind::Cancelled;
        return outcome;
    }
    // On failure writeFileAtomically has filled outcome.error, and kind is still Failed.
    if (!writeFileAtomically(job.file, out, outcome.error)) return outcome;
    job.written = n;
    outcome.kind = Outcome::Kind::Written;
    outcome.rows = n;
    return outcome;
}

void RecordsExporter::showProgress() {
    // A range of 0 to 0 shows a busy bar until the timer learns the total.
    m_progress = new QProgressDialog(QStringLiteral("正在导出记录……"), QStringLiteral("取消"), 0, 0, m_page);
    m_progress->setObjectName(QStringLiteral("导出进度"));
    m_progress->setWindowTitle(QStringLiteral("导出记录"));
    m_progress->setWindowModality(Qt::WindowModal);
    // A small export is over before the dialog would show.
    m_progress->setMinimumDuration(400);
    // Without auto reset and auto close, reaching the maximum does not hide the dialog; done
    // deletes it.
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    // A weak pointer: the button does not keep a finished job alive, and a click after done finds
    // nothing to cancel.
    std::weak_ptr<Job> job = m_job;
    connect(m_progress, &QProgressDialog::canceled, this, [job] {
        if (auto running = job.lock()) running->cancelled = true;
    });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        if (!m_job || !m_progress) return;
        const long long total = m_job->total;
        // The maximum is set once, when total first turns positive, clamped to int; with no
        // records the dialog stays a busy bar.
        if (total > 0 && m_progress->maximum() == 0)
            m_progress->setMaximum(static_cast<int>(std::min<long long>(total, INT_MAX)));
        if (total > 0) m_progress->setValue(static_cast<int>(std::min<long long>(m_job->written, INT_MAX)));
    });
    m_progressTimer->start();
    // setValue starts the clock that the minimum duration counts against.
    m_progress->setValue(0);
}

void RecordsExporter::done(const Outcome& outcome) {
    m_worker.wait();  // the worker has handed its outcome over: it is ending
    // Clearing m_job first makes isRunning false by the time finished is emitted.
    m_job.reset();
    delete m_progressTimer;
    m_progressTimer = nullptr;
    delete m_progress;
    m_progress = nullptr;

    // A cancelled export shows no message, and finished still reports false.
    const bool written = outcome.kind == Outcome::Kind::Written;
    if (m_context.prompts) {
        if (written) {
            m_context.prompts->message(m_page, QStringLiteral("导出记录"),
                                       QStringLiteral("已导出 %1 条记录。").arg(outcome.rows), PromptIcon::Information);
        } else if (outcome.kind == Outcome::Kind::Failed) {
            m_context.prompts->message(m_page, QStringLiteral("导出失败"),
                                       QStringLiteral("记录没有导出：%1").arg(QString::fromStdString(outcome.error)),
                                       PromptIcon::Error);
        }
    }
    Q_EMIT finished(written);
}

}  // namespace vartelo
