#pragma once
// 导出记录: the delivery records of a span of days, or of the grid's search,
// to a CSV file the seller picks, written as `vartelo-cli records export`
// writes it. The work runs on a thread of its own behind a progress dialog;
// a cancelled export writes nothing, and the file is replaced whole or not at
// all.

#include <QDate>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/off_thread.h"

class QProgressDialog;
class QTimer;
class QWidget;

namespace vartelo {

struct AppContext;

class RecordsExporter : public QObject {
    Q_OBJECT
public:
    // Which records go out.
    struct Choice {
        enum class Kind { All, Days, Search } kind = Kind::All;
        QDate from;  // Days: first and last day of 发货时间, both included
        QDate to;
    };
    // Where the file goes; an empty path gives up. Tests put their own in.
    using FileChooser = std::function<QString(QWidget* parent, const QString& suggested)>;

    RecordsExporter(AppContext& context, QWidget* page);
    ~RecordsExporter() override;  // a running export is cancelled and waited for

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The dialog 导出范围 (every record by default; the search when there is
    // one), then the file, then the export. Nothing while one runs.
    void start(const QString& searchText);
    // The same without the dialog.
    void run(const Choice& choice, const QString& searchText);
    bool isRunning() const { return m_job != nullptr; }
    // The dialog 导出进度 of the running export, or nullptr.
    QProgressDialog* progressDialog() const { return m_progress; }

Q_SIGNALS:
    // written: the file holds the export; false when cancelled or failed.
    void finished(bool written);

private:
    struct Job;
    struct Outcome;
    static Outcome work(Job& job);
    void showProgress();
    void done(const Outcome& outcome);

    AppContext& m_context;
    QWidget* m_page;
    FileChooser m_chooseFile;
    std::shared_ptr<Job> m_job;
    QProgressDialog* m_progress = nullptr;
    QTimer* m_progressTimer = nullptr;
    OffThread m_worker{this};  // last: the export under way ends before the rest goes
};

}  // namespace vartelo
