#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// An ordered, append-only list of paths, numbered from 1. The paths lie back to back in one
// buffer, so a million of them cost little more than their bytes.
class PathCollection {
public:
    void Add(std::string_view path) {
        m_bytes.append(path);
        m_ends.push_back(m_bytes.size());
    }
    std::size_t Count() const { return m_ends.size(); }
    // 1-based, as the callers count; the view stays valid until the next Add. An index outside
    // 1..Count() throws std::out_of_range.
    std::string_view Item(std::size_t index) const {
        if (index < 1 || index > m_ends.size()) {
            throw std::out_of_range("PathCollection::Item: index " + std::to_string(index) +
                                    " outside 1.." + std::to_string(m_ends.size()));
        }
        const std::size_t begin = index > 1 ? m_ends[index - 2] : 0;
        return std::string_view(m_bytes).substr(begin, m_ends[index - 1] - begin);
    }

private:
    std::string m_bytes;
    std::vector<std::size_t> m_ends;
};
