#pragma once
// A one-line progress bar on a terminal, redrawn in place only when the whole
// percent changes, so that a million cards do not mean a million writes.

#include <cstddef>
#include <ostream>
#include <string>

namespace vartelo::cli {

class ProgressBar {
public:
    ProgressBar(std::ostream& out, bool shown, std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::size_t done, std::size_t total);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void finish();

private:
    std::ostream& m_out;
    bool m_shown;
    std::string m_label;
    int m_percent = -1;
};

}  // namespace vartelo::cli
