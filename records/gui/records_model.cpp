#include "records/gui/records_model.h"

#include <QBrush>
#include <QColor>

#include "records/gui/records_page.h"

namespace vartelo {

namespace {

constexpr const char* kTitles[RecordsPage::ColumnCount] = {"宝贝名称", "订单编号", "买家旺旺", "购买数量",
                                                           "已发卡号", "已发卡密", "已发备注", "发货时间"};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

RecordsModel::RecordsModel(QObject* parent) : QAbstractTableModel(parent) {}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1 + recordCount();
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RecordsPage::ColumnCount;
}

QString RecordsModel::fieldText(int row, int column) const {
    if (row == 0) return QString::fromUtf8(kTitles[column]);
    return fromUtf8(m_rows[static_cast<std::size_t>(row - 1)].field(column));
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= RecordsPage::ColumnCount) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            // The tooltip gives the whole text of a cell too narrow to show it.
            return fieldText(index.row(), index.column());
        case Qt::BackgroundRole:
            switch (progressOfRow(index.row())) {
                case Progress::NotSent:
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
    if (role != Qt::EditRole || !index.isValid() || index.row() < 1 || index.row() >= rowCount()) return false;
    PackedDeliveryRow& row = m_rows[static_cast<std::size_t>(index.row() - 1)];
    const std::string replacement = value.toString().toStdString();
    std::array<std::string, 8> fields;
    std::array<std::string_view, 8> views;
    for (int column = 0; column < RecordsPage::ColumnCount; ++column) {
        fields[static_cast<std::size_t>(column)] =
            column == index.column() ? replacement : std::string(row.field(column));
        views[static_cast<std::size_t>(column)] = fields[static_cast<std::size_t>(column)];
    }
    row = PackedDeliveryRow::pack(row.seq, views);
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        // The title row shown as the header stays in view while the rows scroll.
        if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && section >= 0 &&
            section < RecordsPage::ColumnCount) {
            return QString::fromUtf8(kTitles[section]);
        }
        return {};
    }
    if (section < 1 || section >= rowCount()) return {};
    if (role == Qt::DisplayRole) return progressText(progressOfRow(section));
    if (role == Qt::BackgroundRole) return data(index(section, 0), Qt::BackgroundRole);
    return {};
}

Qt::ItemFlags RecordsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.row() == 0) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void RecordsModel::appendRows(std::vector<PackedDeliveryRow> rows) {
    if (rows.empty()) return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (m_rows.empty()) {
        m_rows = std::move(rows);
    } else {
        for (auto& row : rows) m_rows.push_back(std::move(row));
    }
    endInsertRows();
}

void RecordsModel::replaceRows(std::vector<PackedDeliveryRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    m_rows.shrink_to_fit();
    endResetModel();
}

std::string RecordsModel::orderKey(std::string_view orderNumber, std::string_view buyerNick) {
    std::string key(orderNumber);
    key += '\x1f';
    key += buyerNick;
    return key;
}

void RecordsModel::setProgress(ProgressByRow progress) {
    if (progress.empty() && m_progress.empty()) return;
    m_progress = std::move(progress);
    if (recordCount() == 0) return;
    Q_EMIT dataChanged(index(1, 0), index(recordCount(), RecordsPage::ColumnCount - 1), {Qt::BackgroundRole});
    Q_EMIT headerDataChanged(Qt::Vertical, 1, recordCount());
}

RecordsModel::Progress RecordsModel::progressOfRow(int row) const {
    if (m_progress.empty() || row < 1 || row > recordCount()) return Progress::Finished;
    const PackedDeliveryRow& r = m_rows[static_cast<std::size_t>(row - 1)];
    if (const auto bySeq = m_progress.bySeq.find(r.seq); bySeq != m_progress.bySeq.end()) return bySeq->second;
    if (m_progress.byOrder.empty()) return Progress::Finished;
    const auto found = m_progress.byOrder.find(
        orderKey(r.field(RecordsPage::OrderNumberColumn), r.field(RecordsPage::BuyerNickColumn)));
    return found == m_progress.byOrder.end() ? Progress::Finished : found->second;
}

QString RecordsModel::progressText(Progress progress) {
    switch (progress) {
        case Progress::NotSent:
            return QStringLiteral("未发送");
        case Progress::NotConfirmed:
            return QStringLiteral("未确认发货");
        case Progress::Finished:
            break;
    }
    return {};
}

}  // namespace vartelo
