#include "progress_bar.h"

#include <utility>

namespace vartelo::cli {

namespace {
constexpr int kWidth = 30;
}

ProgressBar::ProgressBar(std::ostream& out, bool shown, std::string label)
    : m_out(out), m_shown(shown), m_label(std::move(label)) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(std::size_t done, std::size_t total) {
    if (!m_shown || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == m_percent) return;
    m_percent = percent;
    const int filled = percent * kWidth / 100;
    m_out << '\r' << m_label << " [" << std::string(static_cast<std::size_t>(filled), '#')
          << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent << "% (" << done << '/'
          << total << ')' << std::flush;
}

void ProgressBar::finish() {
    if (m_percent >= 0) m_out << '\n' << std::flush;
    m_percent = -1;
}

}  // namespace vartelo::cli
