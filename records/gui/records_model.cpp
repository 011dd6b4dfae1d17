/*
 * Serves the records grid from a list of seqs. rowCount and data go through shown(), which is the
 * search matches while searching and every seq otherwise. rowOf turns a position into a record:
 * first from view edits, then from the cache of read rows, and only then through the RowReader,
 * one aligned window at a time. The cache stays bounded by dropping whole windows, oldest first.
 * Progress marks map seqs, or order and buyer keys, to a state that tints cells and fills the
 * vertical header; setProgress repaints only the rows whose mark changed.
 */
#include "records/gui/records_model.h"

#include <QBrush>
#include <QColor>
#include <algorithm>
#include <utility>

#include "records/gui/records_columns.h"

namespace vartelo {

namespace {

// Indexed by column, so every RecordsColumns value below ColumnCount has a title.
constexpr const char* kTitles[RecordsColumns::ColumnCount] = {"宝贝名称", "订单编号", "买家旺旺", "购买数量",
                                                              "已发卡号", "已发卡密", "已发备注", "发货时间"};

// A window is a screenful or two; the windows kept cover a long scroll back
// and forth without holding a year of records.
constexpr std::size_t kWindowRows = 128;
// At most 64 windows of 128 rows, that is 8192 rows, stay read at once.
constexpr std::size_t kWindowsKept = 64;

// Takes the length from the view, so the text need not end in a zero byte.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

RecordsModel::RecordsModel(RowReader reader, QObject* parent)
    : QAbstractTableModel(parent), m_reader(std::move(reader)) {}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    // One row more than the records shown, for the title row.
    return parent.isValid() ? 0 : 1 + static_cast<int>(shown().size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordsColumns::ColumnCount;
}

const PackedDeliveryRow* RecordsModel::rowOf(const SeqList& list, std::size_t at) const {
    if (at >= list.size()) return nullptr;
    const long long seq = list[at];
    // Edits win over read rows, so an edited cell keeps its new text while its window is reread or
    // dropped.
    if (const auto edited = m_edited.find(seq); edited != m_edited.end()) return &edited->second;
    if (const auto read = m_read.find(seq); read != m_read.end()) return &read->second;
    if (!m_reader) return nullptr;

    // The rows around it are the ones a view paints next, or a reader walking
    // the records asks for next.
    const std::size_t first = at / kWindowRows * kWindowRows;
    const std::size_t end = std::min(first + kWindowRows, list.size());
    std::vector<long long> wanted;
    wanted.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        if (!m_read.contains(list[i])) wanted.push_back(list[i]);
    }
    auto rows = m_reader(wanted);
    if (!rows) return nullptr;  // unreadable now: tried again when next asked
    for (auto& row : *rows) {
        const long long rowSeq = row.seq;
        m_read.insert_or_assign(rowSeq, std::move(row));
    }
    // A record gone since its seq was read shows empty until the next reload.
    for (long long w : wanted) m_read.try_emplace(w, PackedDeliveryRow{w, {}, {}});
    // The window records exactly the seqs this call added, so evicting it later erases only those.
    m_windows.push_back(std::move(wanted));
    // Past 64 windows the oldest goes, and its rows are read again when next wanted.
    while (m_windows.size() > kWindowsKept) {
        for (long long old : m_windows.front()) m_read.erase(old);
        m_windows.pop_front();
    }
    // seq lies in this window and was not read before, so it was in wanted and is now present.
    return &m_read.at(seq);
}

QString RecordsModel::fieldText(const SeqList& list, int row, int column) const {
    // Row 0 is the titles in either list; data rows index the list from one.
    if (row == 0) return QString::fromUtf8(kTitles[column]);
    const PackedDeliveryRow* r = rowOf(list, static_cast<std::size_t>(row - 1));
    return r ? fromUtf8(r->field(column)) : QString();
}

QString RecordsModel::recordText(int record, int column) const {
    // Record 0 gives the titles and recordCount gives the last record; it reads from m_all, so a
    // search does not narrow it.
    if (record < 0 || record > recordCount() || column < 0 || column >= RecordsColumns::ColumnCount) return {};
    return fieldText(m_all, record, column);
}

long long RecordsModel::seqOfRow(int row) const {
    if (row < 1 || row > static_cast<int>(shown().size())) return 0;
    return shown()[static_cast<std::size_t>(row - 1)];
}

// Looks only at edits and the cache and never calls the reader, so asking costs no read.
const PackedDeliveryRow* RecordsModel::cachedLastRow() const {
    if (m_all.empty()) return nullptr;
    if (const auto edited = m_edited.find(m_all.back()); edited != m_edited.end()) return &edited->second;
    const auto read = m_read.find(m_all.back());
    return read == m_read.end() ? nullptr : &read->second;
}

int RecordsModel::shownRowOf(long long seq) const {
    // find gives a negative position for a seq not shown, so -1 means a row the search hides.
    const std::ptrdiff_t at = shown().find(seq);
    return at < 0 ? -1 : 1 + static_cast<int>(at);
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= RecordsColumns::ColumnCount) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            // The tooltip gives the whole text of a cell too narrow to show it.
            return fieldText(shown(), index.row(), index.column());
        case Qt::BackgroundRole:
            // NotSent and MaybeSent share one tint and NotConfirmed has another; finished rows
            // keep the view's own background.
            switch (progressOfRow(index.row())) {
                case Progress::NotSent:
                case Progress::MaybeSent:
                    return QBrush(QColor(255, 214, 214));
                case Progress::NotConfirmed:
                    return QBrush(QColor(255, 240, 196));
                case Progress::Finished:
                    break;
            }
            return {};
        default:
            return {};
    }
}

bool RecordsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The title row and rows past the end take no edit.
    if (role != Qt::EditRole || !index.isValid() || index.row() < 1 || index.row() >= rowCount()) return false;
    const PackedDeliveryRow* shownRow = rowOf(shown(), static_cast<std::size_t>(index.row() - 1));
    if (!shownRow) return false;
    const std::string replacement = value.toString().toStdString();
    // All eight fields are copied, with the edited one replaced, and packed into one new row; the
    // views point into fields, which lives until pack returns.
    std::array<std::string, 8> fields;
    std::array<std::string_view, 8> views;
    for (int column = 0; column < RecordsColumns::ColumnCount; ++column) {
        fields[static_cast<std::size_t>(column)] =
            column == index.column() ? replacement : std::string(shownRow->field(column));
        views[static_cast<std::size_t>(column)] = fields[static_cast<std::size_t>(column)];
    }
    const long long seq = shownRow->seq;
    // Kept apart from m_read, so window eviction never loses an edit; replaceSeqs drops them.
    m_edited.insert_or_assign(seq, PackedDeliveryRow::pack(seq, views));
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        // The title row shown as the header stays in view while the rows scroll.
        if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && section >= 0 &&
            section < RecordsColumns::ColumnCount) {
            return QString::fromUtf8(kTitles[section]);
        }
        return {};
    }
    // The title row and rows past the end have no mark; a data row shows its progress text and the
    // same background as its cells.
    if (section < 1 || section >= rowCount()) return {};
    if (role == Qt::DisplayRole) return progressText(progressOfRow(section));
    if (role == Qt::BackgroundRole) return data(index(section, 0), Qt::BackgroundRole);
    return {};
}

Qt::ItemFlags RecordsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The title row is enabled but never selectable.
    if (index.row() == 0) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void RecordsModel::appendSeqs(const std::vector<long long>& seqs) {
    if (seqs.empty()) return;
    if (searching()) {
        // Shown only once a search matches them.
        m_all.append(seqs);
        return;
    }
    // rowCount already counts the title row, so with 10 records shown and 3 appended, rows 11 to
    // 13 are inserted.
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(seqs.size()) - 1);
    m_all.append(seqs);
    endInsertRows();
}

void RecordsModel::replaceSeqs(SeqList seqs) {
    // A reset, since every row may change. Matches, edits and cached rows all belong to the old
    // list, so a search must be set again afterwards.
    beginResetModel();
    m_all = std::move(seqs);
    m_matches.reset();
    m_edited.clear();
    forgetReadRows();
    endResetModel();
}

void RecordsModel::setMatches(std::optional<std::vector<long long>> seqs) {
    // The shown list is swapped wholesale, so views are reset rather than told row by row.
    beginResetModel();
    m_matches.reset();
    if (seqs) m_matches = SeqList::of(std::move(*seqs));
    endResetModel();
}

void RecordsModel::appendMatches(const std::vector<long long>& seqs) {
    // Does nothing unless a search is showing its matches.
    if (!m_matches || seqs.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(seqs.size()) - 1);
    m_matches->append(seqs);
    endInsertRows();
}

void RecordsModel::forgetReadRows() {
    m_read.clear();
    m_windows.clear();
}

std::string RecordsModel::orderKey(std::string_view orderNumber, std::string_view buyerNick) {
    std::string key(orderNumber);
    // A control character between the parts keeps order 12 with buyer 3 apart from order 1 with
    // buyer 23, as long as neither field holds that character.
    key += '\x1f';
    key += buyerNick;
    return key;
}

void RecordsModel::setProgress(ProgressByRow progress) {
    // Nothing to repaint when no mark existed before or now.
    if (progress.empty() && m_progress.empty()) return;
    ProgressByRow before = std::exchange(m_progress, std::move(progress));
    const int rows = rowCount() - 1;
    // Only the title row is left, so there is no data row to repaint.
    if (rows == 0) return;
    auto repaint = [this](int first, int last) {
        Q_EMIT dataChanged(index(first, 0), index(last, RecordsColumns::ColumnCount - 1), {Qt::BackgroundRole});
        Q_EMIT headerDataChanged(Qt::Vertical, first, last);
    };
    // Records of older data name their order, not their rows: those rows are
    // only found by reading them, so every row is repainted.
    if (!before.byOrder.empty() || !m_progress.byOrder.empty()) return repaint(1, rows);

    std::vector<int> changed;
    // A seq changed when its mark went away or differs; a seq that newly gained a mark is found by
    // the second loop.
    for (const auto& [seq, mark] : before.bySeq) {
        const auto now = m_progress.bySeq.find(seq);
        if (now == m_progress.bySeq.end() || now->second != mark) changed.push_back(shownRowOf(seq));
    }
    for (const auto& [seq, mark] : m_progress.bySeq) {
        if (!before.bySeq.contains(seq)) changed.push_back(shownRowOf(seq));
    }
    // Sorting first lets unique drop the duplicate rows.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    changed.erase(std::remove(changed.begin(), changed.end(), -1), changed.end());  // rows a search hides
    // Neighbouring rows (the cards of one order) go in one change.
    std::size_t i = 0;
    // Runs of consecutive rows become one repaint each: changed rows 4, 5, 6 and 9 give repaint(4,
    // 6) and repaint(9, 9).
    while (i < changed.size()) {
        std::size_t j = i;
        while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1) ++j;
        repaint(changed[i], changed[j]);
        i = j + 1;
    }
}

RecordsModel::Progress RecordsModel::progressOf(long long seq, const PackedDeliveryRow* row,
                                                const ProgressByRow& progress) const {
    // A seq mark wins. The order key is tried only when there are order marks and the row could be
    // read; otherwise the row counts as finished.
    if (const auto bySeq = progress.bySeq.find(seq); bySeq != progress.bySeq.end()) return bySeq->second;
    if (progress.byOrder.empty() || !row) return Progress::Finished;
    const auto found = progress.byOrder.find(
        orderKey(row->field(RecordsColumns::OrderNumberColumn), row->field(RecordsColumns::BuyerNickColumn)));
    return found == progress.byOrder.end() ? Progress::Finished : found->second;
}

RecordsModel::Progress RecordsModel::progressOfRow(int row) const {
    if (m_progress.empty() || row < 1 || row >= rowCount()) return Progress::Finished;
    const std::size_t at = static_cast<std::size_t>(row - 1);
    // The record is read only when order marks need its order number and buyer; seq marks need the
    // seq alone.
    const PackedDeliveryRow* r = m_progress.byOrder.empty() ? nullptr : rowOf(shown(), at);
    return progressOf(shown()[at], r, m_progress);
}

QString RecordsModel::progressText(Progress progress) {
    switch (progress) {
        case Progress::NotSent:
            return QStringLiteral("未发送");
        case Progress::MaybeSent:
            return QStringLiteral("可能已发送");
        case Progress::NotConfirmed:
            return QStringLiteral("未确认发货");
        case Progress::Finished:
            break;
    }
    // Finished gives an empty text, so finished rows leave the header blank.
    return {};
}

}  // namespace vartelo
