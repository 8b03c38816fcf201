/*
 * Passes repeated warnings to a callback at the pace a Throttle allows. log() adds the count held
 * back to the next line let through; if none comes, settle(), called once due() is reached, writes
 * the count alone, and flush() writes it without waiting.
 */
#include "Common/RepeatedWarning.h"

#include <utility>

namespace Common {

RepeatedWarning::RepeatedWarning(std::function<void(const std::string&)> write, TimeDelta interval, CountedEvents what,
                                 std::string topic)
    : m_write(std::move(write)), m_what(std::move(what)), m_topic(std::move(topic)), m_throttle(interval)
{
}

bool RepeatedWarning::log(const std::string& line)
{
    uint64_t heldBack = 0;
    if (!m_throttle.allow(heldBack))
        return false;
    m_write(line + Throttle::heldBackNote(heldBack, m_what));
    return true;
}

void RepeatedWarning::settle()
{
    uint64_t heldBack = 0;
    if (m_throttle.overdue(heldBack))
        writeCount(heldBack);
}

Time RepeatedWarning::due() const
{
    return m_throttle.due();
}

void RepeatedWarning::flush()
{
    writeCount(m_throttle.takeHeldBack());
}

void RepeatedWarning::writeCount(uint64_t count)
{
    // With nothing held back, flush() stays silent.
    if (count)
        m_write((m_topic.empty() ? std::string() : m_topic + ": ") + Throttle::heldBackText(count, m_what));
}

} // namespace Common
