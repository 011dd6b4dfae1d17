#pragma once
// The rows of 超级列表框2: the chosen item's cards as one read gave them.
// Columns "卡号", "卡密" and the hidden "Sqlid" (the record number). A year of
// cards is kept packed, their texts back to back in one buffer: a hundred
// thousand cards are three allocations, not a hundred thousand records.

#include <QAbstractTableModel>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/tables.h"

namespace vartelo {

struct AppContext;

class StockListModel : public QAbstractTableModel {
public:
    enum Column { NumberColumn = 0, SecretColumn = 1, SqlidColumn = 2, ColumnCount = 3 };

    explicit StockListModel(AppContext& context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reads the item's cards from the store; false (and no rows) when the
    // table cannot be read.
    bool loadCardsOfItem(RecordTableStore& store, const std::string& itemName, const std::string& option = {});
    void clear();
    // The row's card identity, 0 for no such row.
    long long seqOfRow(int row) const;

private:
    long long recordNumberOfRow(int row) const;
    std::string_view storedTextOf(std::size_t at) const;
    QString textOf(std::size_t at) const;
    // About two screens of rows.
    static constexpr std::size_t kOpenedTogether = 48;

    // Card i: seq m_seqs[i], number text [m_ends[2i-1], m_ends[2i]), secret
    // [m_ends[2i], m_ends[2i+1]) of m_text.
    struct Packed {
        std::vector<long long> seqs;
        std::vector<std::uint32_t> ends;
        std::string text;
        void add(long long seq, std::string_view number, std::string_view secret);
    };
    void replace(Packed cards, bool sealed);

    AppContext& m_context;
    Packed m_rows;
    // The buffer holds sealed texts; those opened so far, by text position,
    // so that a repaint neither opens nor reports a bad cell again.
    bool m_sealed = false;
    mutable std::unordered_map<std::size_t, QString> m_opened;
    // Record numbers cost a walk over every row before the item's last card;
    // the column is hidden, so they are worked out only when first asked for.
    mutable std::optional<std::vector<long long>> m_numbers;
};

}  // namespace vartelo
