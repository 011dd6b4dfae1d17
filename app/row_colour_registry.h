#pragma once
// Alternating row colours of the list views. The registry outlives every main
// window: a list view is known by its window's and its own control name, so a
// main window created anew finds its entry again, and registering the same list
// view twice updates that entry. The colours reach the rows through a delegate
// installed on each registered view, which reads the registry at every paint.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

class QAbstractItemView;

namespace vartelo {

struct ListViewId {
    QString window;   // objectName of the host window
    QString control;  // objectName of the list view
    bool operator==(const ListViewId&) const = default;
};

struct RowColourEntry {
    QColor evenBackground;  // rows 0, 2, 4 ...
    QColor oddBackground;   // rows 1, 3, 5 ...
    QColor textColour;      // every row
    ListViewId listView;
};

class RowColourRegistry {
public:
    const std::vector<RowColourEntry>& entries() const { return m_entries; }
    const RowColourEntry* find(const ListViewId& id) const;
    // Replaces the colours of the entry of entry.listView, or appends it.
    void put(const RowColourEntry& entry);
    // The end of the program releases the registry with the other program-wide objects.
    void clear() { m_entries.clear(); }

private:
    std::vector<RowColourEntry> m_entries;
};

ListViewId listViewIdOf(const QWidget* host, const QAbstractItemView* view);

// Text colour and (when evenBackground is absent) even background come from the
// view's palette; the view is repainted at once.
void registerRowColours(RowColourRegistry& registry, QWidget* host, QAbstractItemView* view,
                        std::optional<QColor> evenBackground, const QColor& oddBackground);

class RowColourDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    RowColourDelegate(const RowColourRegistry& registry, QWidget* host, QAbstractItemView* view);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    const RowColourRegistry& m_registry;
    QPointer<QWidget> m_host;
    QPointer<QAbstractItemView> m_view;
};

}  // namespace vartelo
