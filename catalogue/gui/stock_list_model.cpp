#include "catalogue/gui/stock_list_model.h"

#include <algorithm>

#include "store/card_seal.h"
#include "store/tables.h"
#include "ui/app_context.h"

namespace vartelo {

StockListModel::StockListModel(AppContext& context, QObject* parent)
    : QAbstractTableModel(parent), m_context(context) {}

int StockListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.seqs.size());
}

void StockListModel::Packed::add(long long seq, std::string_view number, std::string_view secret) {
    // Room for every text at the first card's size (an odd long first card
    // not taken for all): a year of sealed texts is megabytes that would
    // otherwise be copied again at each doubling.
    if (seqs.empty())
        text.reserve((seqs.capacity() + seqs.capacity() / 8) * std::min<std::size_t>(number.size() + secret.size(), 256));
    seqs.push_back(seq);
    text += number;
    ends.push_back(static_cast<std::uint32_t>(text.size()));
    text += secret;
    ends.push_back(static_cast<std::uint32_t>(text.size()));
}

std::string_view StockListModel::storedTextOf(std::size_t at) const {
    const std::uint32_t begin = at == 0 ? 0 : m_rows.ends[at - 1];
    return {m_rows.text.data() + begin, m_rows.ends[at] - begin};
}

QString StockListModel::textOf(std::size_t at) const {
    if (!m_sealed) {
        const std::string_view stored = storedTextOf(at);
        return QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
    }
    if (auto opened = m_opened.find(at); opened != m_opened.end()) return opened->second;
    // A view paints its rows from the top down: the rows from the first one
    // asked for are opened together, in one use of the table.
    const std::size_t first = at / 2;
    const std::size_t last = std::min(m_rows.seqs.size(), first + kOpenedTogether);
    std::vector<std::size_t> positions;
    std::vector<StoredStockCardText> cells;
    for (std::size_t card = first; card < last; ++card) {
        for (std::size_t p : {2 * card, 2 * card + 1}) {
            if (m_opened.count(p)) continue;
            positions.push_back(p);
            cells.push_back({p % 2 == 0 ? StockCardField::Number : StockCardField::Secret, storedTextOf(p),
                             m_rows.seqs[card]});
        }
    }
    const auto plain = m_context.store ? shownStockCardTexts(*m_context.store, cells) : std::nullopt;
    // Without the table or its key (a moment's failure, a key yet to come) a
    // sealed text is never shown as it is, and is opened again when next asked.
    if (!plain) return QString::fromUtf8(kUnreadableCardText);
    for (std::size_t i = 0; i < positions.size(); ++i)
        m_opened.emplace(positions[i], QString::fromStdString((*plain)[i]));
    return m_opened.at(at);
}

int StockListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StockListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const auto card = static_cast<std::size_t>(index.row());
    switch (index.column()) {
        case NumberColumn:
            return textOf(2 * card);
        case SecretColumn:
            return textOf(2 * card + 1);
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

void StockListModel::replace(Packed cards, bool sealed) {
    beginResetModel();
    m_rows = std::move(cards);
    m_sealed = sealed;
    m_opened.clear();
    m_numbers.reset();
    endResetModel();
}

bool StockListModel::loadCardsOfItem(RecordTableStore& store, const std::string& itemName, const std::string& option) {
    Packed packed;
    StockCardSink sink;
    sink.expect = [&packed](std::size_t n) {
        packed.seqs.reserve(n);
        packed.ends.reserve(2 * n);
    };
    sink.card = [&packed](long long seq, std::string_view number, std::string_view secret) {
        packed.add(seq, number, secret);
    };
    bool sealed = false;
    const bool read = readStoredStockCardsOfOption(store, itemName, option, sink, sealed);
    replace(read ? std::move(packed) : Packed{}, read && sealed);
    return read;
}

void StockListModel::clear() {
    replace({}, false);
}

long long StockListModel::seqOfRow(int row) const {
    if (row < 0 || row >= rowCount()) return 0;
    return m_rows.seqs[static_cast<std::size_t>(row)];
}

long long StockListModel::recordNumberOfRow(int row) const {
    if (!m_numbers) {
        std::optional<std::vector<long long>> numbers;
        if (m_context.store) numbers = stockRecordNumbers(*m_context.store, m_rows.seqs);
        // A table that cannot be read now leaves the numbers unknown (0).
        m_numbers = numbers ? std::move(*numbers) : std::vector<long long>(m_rows.seqs.size(), 0);
    }
    const auto i = static_cast<std::size_t>(row);
    return i < m_numbers->size() ? (*m_numbers)[i] : 0;
}

}  // namespace vartelo
