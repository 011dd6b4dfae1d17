#pragma once
// The rows of 高级表格1: row 0 the column titles, row i record i of
// 已发卡密.edb. Records are kept packed as read and turned into text only for
// the cells a view asks for, so a year of records costs little memory and a
// pass that adds a few records adds only those rows.

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/delivery_rows.h"

namespace vartelo {

class RecordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What an order still lacks; Finished rows are not marked.
    enum class Progress { Finished, NotSent, NotConfirmed };

    explicit RecordsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Only the view's own cell edits reach this; the table is never written.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int recordCount() const { return static_cast<int>(m_rows.size()); }
    long long lastSeq() const { return m_rows.empty() ? 0 : m_rows.back().seq; }
    const PackedDeliveryRow* lastRow() const { return m_rows.empty() ? nullptr : &m_rows.back(); }

    void appendRows(std::vector<PackedDeliveryRow> rows);
    void replaceRows(std::vector<PackedDeliveryRow> rows);

    // Rows of unfinished orders by record seq, or by order number and buyer
    // for records read without one; rows not named are finished.
    struct ProgressByRow {
        std::unordered_map<long long, Progress> bySeq;
        std::unordered_map<std::string, Progress> byOrder;
        bool empty() const { return bySeq.empty() && byOrder.empty(); }
    };
    static std::string orderKey(std::string_view orderNumber, std::string_view buyerNick);
    void setProgress(ProgressByRow progress);
    Progress progressOfRow(int row) const;
    bool hasUnfinished() const { return !m_progress.empty(); }

    static QString progressText(Progress progress);

private:
    QString fieldText(int row, int column) const;

    std::vector<PackedDeliveryRow> m_rows;  // m_rows[i] is grid row i + 1
    ProgressByRow m_progress;
};

}  // namespace vartelo
