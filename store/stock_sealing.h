#pragma once
// Store-internal: the sealed values of a batch of stock cards, made on a
// thread of their own while the caller writes the rows sealed before. Sealing
// and hashing cost about as much as SQLite's writing of the bigger rows; side
// by side, a large paste into a sealed file takes little longer than the
// writes alone. Seqs are fixed before anything is sealed: each value is bound
// to its row.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/card_seal.h"
#include "store/tables.h"

namespace vartelo {

class StockCardSealing {
public:
    struct Sealed {
        std::string_view secret;
        std::string_view number;
        long long numberHash = 0;
    };

    // Starts sealing cards[i] for row firstSeq + i of the file `table`. The
    // cards and the key must outlive this object.
    StockCardSealing(const CardKey& key, std::string_view table, const std::vector<StockCard>& cards,
                     long long firstSeq);
    // Stops the sealing thread, whether or not every card was taken.
    ~StockCardSealing();
    StockCardSealing(const StockCardSealing&) = delete;
    StockCardSealing& operator=(const StockCardSealing&) = delete;

    // The values of card i, waiting until they are made. Cards are taken in
    // order, each once; the texts hold until a card of the next run of cards
    // is taken.
    Sealed take(std::size_t i);

private:
    // The values of a run of cards side by side in one text: the thread that
    // makes them allocates, the taker frees one buffer per run rather than
    // two strings per card, and never waits for the maker's allocator.
    struct Run {
        std::string text;
        std::vector<std::size_t> ends;  // secret, number, secret, number, ...
        std::vector<long long> hashes;
    };
    void seal();

    const CardKey& m_key;
    std::string_view m_table;
    const std::vector<StockCard>& m_cards;
    const long long m_firstSeq;
    std::vector<Run> m_runs;
    std::mutex m_mutex;
    std::condition_variable m_progress;
    std::size_t m_ready = 0;  // runs made so far; guarded by m_mutex
    std::atomic<bool> m_stop{false};
    std::size_t m_known = 0;   // the taker's last look at m_ready
    std::size_t m_taking = 0;  // the run the taker reads
    std::thread m_thread;      // last: it starts with everything above in place
};

}  // namespace vartelo
