#include "catalogue/gui/table_watch.h"

namespace vartelo {

TableWatch::TableWatch(std::vector<std::filesystem::path> files, QObject* parent) : QObject(parent) {
    for (auto& file : files) m_files.push_back({std::move(file), std::nullopt});
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TableWatch::check);
    m_timer.start();
}

void TableWatch::note(std::size_t index) {
    if (index >= m_files.size()) return;
    Watched& watched = m_files[index];
    watched.seen = tableStampOf(watched.file);
}

void TableWatch::check() {
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const Watched& watched = m_files[i];
        if (!watched.seen) continue;  // never read: nothing shown to go stale
        const std::optional<TableStamp> now = tableStampOf(watched.file);
        if (!now) continue;
        // Rereading only on a changed stamp: a reread takes the seller's ticks
        // and selection with it.
        if (!(*now == *watched.seen)) Q_EMIT changed(static_cast<int>(i));
    }
}

}  // namespace vartelo
