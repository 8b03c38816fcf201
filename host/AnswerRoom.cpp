#include "AnswerRoom.h"

#include <algorithm>

namespace e8host {

namespace {

// A number's bytes; a text's length before it.
const size_t kNumberBytes = 4;

} // namespace

AnswerRoom::AnswerRoom() : m_entryBytes(0) {}

AnswerRoom::AnswerRoom(int64_t frameLimit)
    // The smallest frame limit a transport takes (4 KiB) leaves 3 KiB.
    : m_entryBytes(frameLimit > 0 ? static_cast<size_t>(std::max<int64_t>(frameLimit - kCallBytes, 1)) : 0)
{
}

size_t AnswerRoom::labelsFitting(const std::vector<std::string>& labels, size_t first, size_t most) const
{
    const size_t end = std::min(labels.size(), first + most);
    if (m_entryBytes == 0)
        return end - first;
    size_t used = 0;
    size_t n = first;
    for (; n < end; ++n) {
        // Its length, its bytes and its membership flag.
        used += kNumberBytes + labels[n].size() + 1;
        if (n > first && used > m_entryBytes)
            break;
    }
    return n - first;
}

size_t AnswerRoom::numbersFitting(size_t most) const
{
    if (m_entryBytes == 0)
        return most;
    return std::max<size_t>(1, std::min(most, m_entryBytes / kNumberBytes));
}

int AnswerRoom::tuplesFitting(int freeCount, ValueKind kind, int most) const
{
    if (m_entryBytes == 0)
        return std::max(1, most);
    const size_t value = kind == ValueKind::Double ? 8 : kNumberBytes;
    const size_t tuple = kNumberBytes * static_cast<size_t>(std::max(freeCount, 0)) + value;
    return static_cast<int>(std::max<size_t>(1, std::min(static_cast<size_t>(std::max(most, 1)), m_entryBytes / tuple)));
}

} // namespace e8host
