/*
 * Seals a batch of stock cards on a background thread in runs of 256, while the caller takes them
 * in order. seal() fills each Run's text, end offsets and hashes, then publishes the count of
 * finished runs under the mutex and notifies. take() waits only when its run lies beyond the last
 * count it saw, frees the runs before it, and slices the card's secret and number out of the run
 * text.
 */
#include "store/stock_sealing.h"

#include <algorithm>

namespace vartelo {

namespace {
// Cards per run: few enough that the writer starts at once, enough that the
// lock is taken rarely.
constexpr std::size_t kRunLength = 256;
}  // namespace

StockCardSealing::StockCardSealing(const CardKey& key, std::string_view table, const std::vector<StockCard>& cards,
                                   long long firstSeq)
    : m_key(key),
      m_table(table),
      m_cards(cards),
      m_firstSeq(firstSeq),
      m_runs((cards.size() + kRunLength - 1) / kRunLength),
      m_thread([this] { seal(); }) {}

// The stop flag is read only between runs, so join still waits for the run being sealed.
StockCardSealing::~StockCardSealing() {
    m_stop.store(true);
    m_thread.join();
}

void StockCardSealing::seal() {
    for (std::size_t r = 0; r < m_runs.size() && !m_stop.load(std::memory_order_relaxed); ++r) {
        Run& run = m_runs[r];
        const std::size_t begin = r * kRunLength;
        const std::size_t end = std::min(m_cards.size(), begin + kRunLength);
        run.ends.reserve(2 * (end - begin));
        run.hashes.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            const StockCard& card = m_cards[i];
            const long long seq = m_firstSeq + static_cast<long long>(i);
            // The secret goes in before the number, so ends alternates: card k's secret ends at
            // ends[2k] and its number at ends[2k+1].
            run.text += sealCardText(m_key, {m_table, "宝贝卡密", seq}, card.cardSecret);
            run.ends.push_back(run.text.size());
            run.text += sealCardText(m_key, {m_table, "宝贝卡号", seq}, card.cardNumber);
            run.ends.push_back(run.text.size());
            run.hashes.push_back(cardNumberHash(m_key, card.cardNumber));
        }
        {
            std::lock_guard lock(m_mutex);
            m_ready = r + 1;
        }
        m_progress.notify_one();
    }
}

StockCardSealing::Sealed StockCardSealing::take(std::size_t i) {
    const std::size_t r = i / kRunLength;
    if (r >= m_known) {
        std::unique_lock lock(m_mutex);
        m_progress.wait(lock, [&] { return m_ready > r; });
        // Keeping the count lets later takes from runs already finished skip the lock.
        m_known = m_ready;
    }
    // The runs behind are done with: their texts go at once, not at the end.
    for (; m_taking < r; ++m_taking) m_runs[m_taking] = Run{};
    const Run& run = m_runs[r];
    const std::size_t k = i - r * kRunLength;
    // For k = 1 the secret spans ends[1] to ends[2], right after card 0's number; card 0's secret
    // starts at 0.
    const std::size_t secretStart = k == 0 ? 0 : run.ends[2 * k - 1];
    const std::string_view text(run.text);
    return {text.substr(secretStart, run.ends[2 * k] - secretStart),
            text.substr(run.ends[2 * k], run.ends[2 * k + 1] - run.ends[2 * k]), run.hashes[k]};
}

}  // namespace vartelo
