#pragma once
// Tells a page when a table file changed behind its back (vartelo-cli, another
// tool, a delivery pass): the stamps of the file and of its write-ahead log
// against those the page's list was read from, looked at every few seconds.

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <vector>

#include "store/file_stamp.h"

namespace vartelo {

class TableWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 2000;

    TableWatch(std::vector<std::filesystem::path> files, QObject* parent);

    // The list of file `index` has just been read from it.
    void note(std::size_t index);
    // Looks at every file now (the timer does so every kIntervalMs).
    void check();

Q_SIGNALS:
    void changed(int index);

private:
    struct Watched {
        std::filesystem::path file;
        std::optional<TableStamp> seen;  // nullopt: not read yet, or could not be looked at
    };
    std::vector<Watched> m_files;
    QTimer m_timer;
};

}  // namespace vartelo
