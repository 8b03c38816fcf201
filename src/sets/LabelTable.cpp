#include "sets/LabelTable.h"

#include "Common/ci_char_traits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace duzo4rar {

namespace {

// Labels a table makes room for at once; it grows beyond as they arrive, so
// the count a host announces costs no memory of its own.
const size_t kRoomAhead = 65536;

int compareLabels(const char* a, const char* b)
{
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    const int c = Common::ci_char_traits::compare(a, b, std::min(la, lb));
    if (c != 0)
        return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

} // namespace

bool CIEqual(const char* a, const char* b)
{
    return compareLabels(a ? a : "", b ? b : "") == 0;
}

bool LabelTable::stringLess::operator()(const char* a, const char* b) const
{
    return compareLabels(a, b) < 0;
}

LabelTable::LabelTable(int count)
    : m_count(std::max(count, 0)), m_labels(), m_flags(), m_members(0), m_holes(),
      m_ordinalOffset(HolesOffsetSentinel), m_map()
{
    m_labels.reserve(std::min(static_cast<size_t>(m_count), kRoomAhead));
    m_flags.reserve(std::min(static_cast<size_t>(m_count), kRoomAhead));
}

void LabelTable::put(std::size_t index, std::string label, bool member, bool carried)
{
    if (index >= m_labels.size()) {
        m_labels.resize(index + 1);
        m_flags.resize(index + 1, 0);
    }
    // A label not carried is named all the same: its number is no hole.
    const bool named = !label.empty() || !carried;
    m_flags[index] = static_cast<char>((member && named ? Member : 0) | (carried ? 0 : NotCarried));
    m_labels[index] = carried ? std::move(label) : std::string();
}

void LabelTable::complete()
{
    m_labels.resize(static_cast<std::size_t>(m_count));
    m_flags.resize(static_cast<std::size_t>(m_count), 0);
    m_holes.clear();
    m_members = 0;
    for (int n = 0; n < m_count; ++n) {
        if (m_flags[static_cast<std::size_t>(n)] & Member)
            ++m_members;
        else
            m_holes.push_back(n);
    }
    // The holes are the leading numbers 0 .. h-1 exactly when the last one is
    // h-1 (they are distinct and ascending).
    const int h = static_cast<int>(m_holes.size());
    m_ordinalOffset = h == 0 || m_holes.back() == h - 1 ? h - 1 : HolesOffsetSentinel;
    m_map.clear();
    for (int n = 0; n < m_count; ++n) {
        if (!m_labels[static_cast<std::size_t>(n)].empty())
            enter(n);
    }
}

void LabelTable::enter(ElNr n)
{
    const char* key = m_labels[static_cast<std::size_t>(n)].c_str();
    const auto it = m_map.find(key);
    if (it != m_map.end()) {
        // Ascending numbers: n is the higher one; a member keeps the entry.
        if (member(it->second) && !member(n))
            return;
        m_map.erase(it);
    }
    m_map.emplace(key, n);
}

bool LabelTable::named(ElNr n) const
{
    if (n < 0 || n >= m_count)
        return false;
    return !m_labels[static_cast<std::size_t>(n)].empty() || (m_flags[static_cast<std::size_t>(n)] & NotCarried);
}

bool LabelTable::member(ElNr n) const
{
    return n >= 0 && n < m_count && (m_flags[static_cast<std::size_t>(n)] & Member);
}

bool LabelTable::carried(ElNr n) const
{
    return n < 0 || n >= m_count || !(m_flags[static_cast<std::size_t>(n)] & NotCarried);
}

ElNr LabelTable::numberOf(const char* label) const
{
    if (!label || !*label)
        return NoElementNr;
    const auto it = m_map.find(label);
    return it == m_map.end() ? NoElementNr : it->second;
}

ElNr LabelTable::ordToElNr(int ordinal) const
{
    const int64_t ord = ordinal;
    if (ord < 1)
        return NoElementNr;
    if (m_ordinalOffset != HolesOffsetSentinel) {
        const int64_t n = ord + m_ordinalOffset;
        return n >= m_count ? NoElementNr : static_cast<ElNr>(n);
    }
    // d: the holes below the number, found step by step from the sorted
    // holes.
    int64_t d = 0;
    size_t counted = 0;
    for (;;) {
        const size_t below =
            static_cast<size_t>(std::lower_bound(m_holes.begin(), m_holes.end(), ord + d) - m_holes.begin());
        if (below == counted)
            break;
        d += static_cast<int64_t>(below - counted);
        counted = below;
    }
    if (ord + d > m_count)
        return NoElementNr;
    return static_cast<ElNr>(ord + d - 1);
}

int LabelTable::elNrToOrd(ElNr n) const
{
    if (m_ordinalOffset != HolesOffsetSentinel)
        return n - m_ordinalOffset;
    const int64_t below = std::lower_bound(m_holes.begin(), m_holes.end(), n) - m_holes.begin();
    return static_cast<int>(n + 1 - below);
}

} // namespace duzo4rar
