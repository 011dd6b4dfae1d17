#pragma once
// The rows of 高级表格1: row 0 the column titles, row i record i of
// 已发卡密.edb. The model holds every record's seq and reads the records
// themselves a window at a time as a view or a reader asks for them, keeping
// recent windows packed: start-up reads one column of seqs instead of a year
// of records, and a pass that adds a few records adds only their seqs.
//
// A search narrows the rows shown to the records it matched; the records as a
// whole stay readable by their record numbers (recordText) for readers that
// walk every record.

#include <QAbstractTableModel>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/gui/seq_list.h"
#include "store/delivery_rows.h"

namespace vartelo {

class RecordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What an order still lacks; Finished rows are not marked.
    enum class Progress { Finished, NotSent, MaybeSent, NotConfirmed };

    // Reads the records of the given seqs; nullopt when the table cannot be read.
    using RowReader = std::function<std::optional<std::vector<PackedDeliveryRow>>(const std::vector<long long>&)>;

    explicit RecordsModel(RowReader reader, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Only the view's own cell edits reach this; the table is never written.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every record, whatever the search shows.
    int recordCount() const { return static_cast<int>(m_all.size()); }
    long long lastSeq() const { return m_all.empty() ? 0 : m_all.back(); }
    // The last record as read earlier, or nullptr when it has not been read.
    const PackedDeliveryRow* cachedLastRow() const;
    // Field `column` of record `record` (1-based), row 0 the titles.
    QString recordText(int record, int column) const;
    // The seq behind a shown row, or 0 for the title row and beyond the rows.
    long long seqOfRow(int row) const;

    void appendSeqs(const std::vector<long long>& seqs);
    void replaceSeqs(SeqList seqs);

    // Shows only these records (seqs in table order, all of them known to the
    // model), or every record again for nullopt.
    void setMatches(std::optional<std::vector<long long>> seqs);
    // Matches among records appended since: shown behind the current matches.
    void appendMatches(const std::vector<long long>& seqs);
    bool searching() const { return m_matches.has_value(); }

    // Rows of unfinished orders by record seq, or by order number and buyer
    // for records read without one; rows not named are finished.
    struct ProgressByRow {
        std::unordered_map<long long, Progress> bySeq;
        std::unordered_map<std::string, Progress> byOrder;
        bool empty() const { return bySeq.empty() && byOrder.empty(); }
    };
    static std::string orderKey(std::string_view orderNumber, std::string_view buyerNick);
    // Only rows whose mark changed are repainted.
    void setProgress(ProgressByRow progress);
    Progress progressOfRow(int row) const;
    bool hasUnfinished() const { return !m_progress.empty(); }

    static QString progressText(Progress progress);

private:
    const SeqList& shown() const { return m_matches ? *m_matches : m_all; }
    // The record of seq, read with the window of `list` around position `at`.
    const PackedDeliveryRow* rowOf(const SeqList& list, std::size_t at) const;
    QString fieldText(const SeqList& list, int row, int column) const;
    Progress progressOf(long long seq, const PackedDeliveryRow* row, const ProgressByRow& progress) const;
    int shownRowOf(long long seq) const;
    void forgetReadRows();

    RowReader m_reader;
    SeqList m_all;                     // m_all[i] is record i + 1
    std::optional<SeqList> m_matches;  // while searching: the rows shown
    ProgressByRow m_progress;

    // Rows read so far, by seq, and the windows they came in, oldest first:
    // past a bound the oldest window is let go.
    mutable std::unordered_map<long long, PackedDeliveryRow> m_read;
    mutable std::deque<std::vector<long long>> m_windows;
    // Cells the view edited; they outlive the window they were read in.
    std::unordered_map<long long, PackedDeliveryRow> m_edited;
};

}  // namespace vartelo
