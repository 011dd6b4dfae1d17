#include "app/row_colour_registry.h"

#include <QAbstractItemView>

namespace vartelo {

const RowColourEntry* RowColourRegistry::find(const ListViewId& id) const {
    for (const auto& entry : m_entries) {
        if (entry.listView == id) return &entry;
    }
    return nullptr;
}

void RowColourRegistry::put(const RowColourEntry& entry) {
    for (auto& existing : m_entries) {
        if (existing.listView == entry.listView) {
            existing.evenBackground = entry.evenBackground;
            existing.oddBackground = entry.oddBackground;
            existing.textColour = entry.textColour;
            return;
        }
    }
    m_entries.push_back(entry);
}

ListViewId listViewIdOf(const QWidget* host, const QAbstractItemView* view) {
    return {host ? host->objectName() : QString(), view ? view->objectName() : QString()};
}

void registerRowColours(RowColourRegistry& registry, QWidget* host, QAbstractItemView* view,
                        std::optional<QColor> evenBackground, const QColor& oddBackground) {
    const QColor text = view->palette().color(QPalette::Text);
    if (!qobject_cast<RowColourDelegate*>(view->itemDelegate())) {
        view->setItemDelegate(new RowColourDelegate(registry, host, view));
    }
    const QColor even = evenBackground.value_or(view->palette().color(QPalette::Base));
    registry.put({even, oddBackground, text, listViewIdOf(host, view)});
    view->viewport()->update();
}

RowColourDelegate::RowColourDelegate(const RowColourRegistry& registry, QWidget* host, QAbstractItemView* view)
    : QStyledItemDelegate(view), m_registry(registry), m_host(host), m_view(view) {}

void RowColourDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Looked up afresh at every paint: the entry may have been updated since.
    const RowColourEntry* entry = m_registry.find(listViewIdOf(m_host, m_view));
    if (!entry) return;
    option->backgroundBrush = (index.row() % 2 == 0) ? entry->evenBackground : entry->oddBackground;
    option->palette.setColor(QPalette::Text, entry->textColour);
}

}  // namespace vartelo
