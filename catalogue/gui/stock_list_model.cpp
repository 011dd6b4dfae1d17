#include "catalogue/gui/stock_list_model.h"

#include "store/tables.h"
#include "ui/app_context.h"

namespace vartelo {

namespace {

QString shown(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

StockListModel::StockListModel(AppContext& context, QObject* parent)
    : QAbstractTableModel(parent), m_context(context) {}

int StockListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StockListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const StockCard& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case NumberColumn:
            return shown(row.cardNumber);
        case SecretColumn:
            return shown(row.cardSecret);
        case SqlidColumn:
            return QString::number(recordNumberOfRow(index.row()));
        default:
            return {};
    }
}

QVariant StockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case NumberColumn:
            return QStringLiteral("卡号");
        case SecretColumn:
            return QStringLiteral("卡密");
        case SqlidColumn:
            return QStringLiteral("Sqlid");
        default:
            return {};
    }
}

void StockListModel::setCards(std::vector<StockCard> cards) {
    beginResetModel();
    m_rows = std::move(cards);
    m_numbers.reset();
    endResetModel();
}

void StockListModel::clear() {
    setCards({});
}

long long StockListModel::seqOfRow(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return m_rows[static_cast<std::size_t>(row)].seq;
}

long long StockListModel::recordNumberOfRow(int row) const {
    if (!m_numbers) {
        std::vector<long long> seqs;
        seqs.reserve(m_rows.size());
        for (const StockCard& r : m_rows) seqs.push_back(r.seq);
        std::optional<std::vector<long long>> numbers;
        if (m_context.store) numbers = stockRecordNumbers(*m_context.store, seqs);
        // A table that cannot be read now leaves the numbers unknown (0).
        m_numbers = numbers ? std::move(*numbers) : std::vector<long long>(m_rows.size(), 0);
    }
    const auto i = static_cast<std::size_t>(row);
    return i < m_numbers->size() ? (*m_numbers)[i] : 0;
}

}  // namespace vartelo
