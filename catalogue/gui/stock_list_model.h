#pragma once
// The rows of 超级列表框2: the chosen item's cards as one read gave them.
// Columns "卡号", "卡密" and the hidden "Sqlid" (the record number).

#include <QAbstractTableModel>
#include <optional>
#include <string>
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

    void setCards(std::vector<StockCard> cards);
    void clear();
    // The row's card identity, 0 for no such row.
    long long seqOfRow(int row) const;

private:
    long long recordNumberOfRow(int row) const;

    AppContext& m_context;
    std::vector<StockCard> m_rows;
    // Record numbers cost a walk over every row before the item's last card;
    // the column is hidden, so they are worked out only when first asked for.
    mutable std::optional<std::vector<long long>> m_numbers;
};

}  // namespace vartelo
