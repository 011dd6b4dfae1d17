#pragma once
// Record seqs in table order. Seqs are handed out one after another and only
// a purge leaves gaps, so a table's seqs are usually one unbroken run, kept as
// its ends: the grid then knows every row's seq from a count and the first
// seq, without reading a column of a year of records. A list with gaps (or a
// search's matches) keeps every seq.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vartelo {

class SeqList {
public:
    SeqList() = default;
    static SeqList run(long long first, std::size_t count) {
        SeqList list;
        list.m_first = first;
        list.m_runLength = count;
        return list;
    }
    static SeqList of(std::vector<long long> seqs) {
        SeqList list;
        list.m_isRun = false;
        list.m_seqs = std::move(seqs);
        return list;
    }

    std::size_t size() const { return m_isRun ? m_runLength : m_seqs.size(); }
    bool empty() const { return size() == 0; }
    long long operator[](std::size_t i) const { return m_isRun ? m_first + static_cast<long long>(i) : m_seqs[i]; }
    long long back() const { return (*this)[size() - 1]; }

    // The position of seq, or -1 when it is not in the list.
    std::ptrdiff_t find(long long seq) const {
        if (m_isRun) {
            if (seq < m_first || seq >= m_first + static_cast<long long>(m_runLength)) return -1;
            return static_cast<std::ptrdiff_t>(seq - m_first);
        }
        const auto it = std::lower_bound(m_seqs.begin(), m_seqs.end(), seq);
        return it == m_seqs.end() || *it != seq ? -1 : it - m_seqs.begin();
    }

    // seqs are all above back().
    void append(const std::vector<long long>& seqs) {
        if (seqs.empty()) return;
        if (m_isRun && continuesRun(seqs)) {
            if (m_runLength == 0) m_first = seqs.front();
            m_runLength += seqs.size();
            return;
        }
        if (m_isRun) {
            m_seqs.reserve(m_runLength + seqs.size());
            for (std::size_t i = 0; i < m_runLength; ++i) m_seqs.push_back(m_first + static_cast<long long>(i));
            m_isRun = false;
        }
        m_seqs.insert(m_seqs.end(), seqs.begin(), seqs.end());
    }

private:
    bool continuesRun(const std::vector<long long>& seqs) const {
        if (m_runLength > 0 && seqs.front() != m_first + static_cast<long long>(m_runLength)) return false;
        return seqs.back() - seqs.front() + 1 == static_cast<long long>(seqs.size());
    }

    bool m_isRun = true;
    long long m_first = 0;
    std::size_t m_runLength = 0;
    std::vector<long long> m_seqs;
};

}  // namespace vartelo
