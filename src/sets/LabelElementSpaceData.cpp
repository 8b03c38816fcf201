#include "sets/LabelElementSpaceData.h"

#include "sets/LabelElementSpace.h"
#include "session/Session.h"

#include "Common/ci_char_traits.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelElementSpaceData"));

// Labels the table makes room for when its first chunk arrives; it grows
// beyond as the labels arrive.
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

bool LabelElementSpaceData::stringLess::operator()(const char* a, const char* b) const
{
    return compareLabels(a, b) < 0;
}

LabelElementSpaceData::LabelElementSpaceData(varnu::ICallBack* const& userCallBack)
    : GeneralDataReceiver(userCallBack, ""),
      m_labels(),
      m_count(-1),
      m_holes(),
      m_map(),
      m_owner(nullptr),
      m_received(false),
      m_requestNr(0),
      m_receivedCount(0),
      m_ordinalOffset(HolesOffsetSentinel),
      m_failed(false)
{
}

LabelElementSpaceData::~LabelElementSpaceData()
{
    LOG4CXX_TRACE(logger, getName() << ": ~LabelElementSpaceData()");
}

void LabelElementSpaceData::setElementSpace(LabelElementSpace* owner)
{
    m_owner = owner;
    setName(owner ? owner->getName() : "");
}

bool LabelElementSpaceData::dataReceived()
{
    return m_received;
}

void LabelElementSpaceData::onTimeOut()
{
    ++m_requestNr;
}

int LabelElementSpaceData::newRequestNr()
{
    Common::ScopedLock guard(m_lock);
    return ++m_requestNr;
}

int LabelElementSpaceData::reset()
{
    LOG4CXX_TRACE(logger, getName() << ": reset()");
    Common::ScopedLock guard(m_lock);
    m_map.clear();
    m_deactivated.clear();
    std::vector<std::string>().swap(m_labels);
    m_count = -1;
    m_received = false;
    m_receivedCount = 0;
    m_holes.clear();
    m_ordinalOffset = HolesOffsetSentinel;
    m_failed = false;
    return ++m_requestNr;
}

void LabelElementSpaceData::dtor()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor()");
    Common::ScopedLock guard(m_lock);
    ++m_requestNr;
    m_received = true;
    m_condition.Broadcast();
    m_owner = nullptr;
    m_count = -1;
    m_map.clear();
    m_deactivated.clear();
    std::vector<std::string>().swap(m_labels);
    m_holes.clear();
}

bool LabelElementSpaceData::takeFailedRequest()
{
    Common::ScopedLock guard(m_lock);
    if (!m_failed || hasError())
        return false;
    m_failed = false;
    return true;
}

void LabelElementSpaceData::failRequest_nolock()
{
    // The chunks still on their way belong to a request that no longer
    // counts; the waiter wakes on the stored error.
    ++m_requestNr;
    m_failed = true;
    m_condition.Broadcast();
}

void LabelElementSpaceData::rejectChunk_nolock(const std::string& text)
{
    storeLocalError_nolock(varnu::InternalError, text.c_str());
    failRequest_nolock();
}

void LabelElementSpaceData::onElementNames(const int32_t& requestNr, const int32_t& total, const int32_t& first,
                                           const std::vector<std::string>& names, const DUVE::Status& status)
{
    LOG4CXX_DEBUG(logger, getName() << ": onElementNames(reqNr: " << requestNr << ")");
    Common::ScopedLock guard(m_lock);
    if (requestNr != m_requestNr || m_received || !m_owner) {
        LOG4CXX_TRACE(logger, getName() << ": onElementNames of an old request ignored");
        return;
    }
    if (!setAnswerStatus_nolock(status)) {
        failRequest_nolock();
        return;
    }
    // Every index comes from the host: the chunk must lie inside the table
    // its first chunk announced, and the chunks together must not hold more
    // labels than the table.
    const int64_t count = m_count < 0 ? total : m_count;
    const int64_t size = static_cast<int64_t>(names.size());
    if (total < 0 || total != count || first < 0 || first + size > count || m_receivedCount + size > count) {
        std::ostringstream text;
        text << "Invalid label table from the host: " << size << " labels at " << first << " of " << total
             << " (table of " << count << ", " << m_receivedCount << " received).";
        rejectChunk_nolock(text.str());
        return;
    }
    if (m_count < 0) {
        m_count = total;
        m_labels.clear();
        m_labels.reserve(std::min(static_cast<size_t>(total), kRoomAhead));
    }
    const size_t end = static_cast<size_t>(first) + names.size();
    if (end > m_labels.size())
        m_labels.resize(end);
    for (size_t k = 0; k < names.size(); ++k) {
        const size_t index = static_cast<size_t>(first) + k;
        m_labels[index] = names[k];
        if (names[k].empty())
            m_holes.push_back(static_cast<int>(index));
    }
    m_receivedCount += static_cast<int>(size);
    if (m_receivedCount == m_count) {
        if (m_labels.size() != static_cast<size_t>(m_count)) {
            std::ostringstream text;
            text << "Invalid label table from the host: " << m_receivedCount << " labels for a table of " << m_count
                 << ", some positions repeated.";
            rejectChunk_nolock(text.str());
            return;
        }
        constructMap_nolock();
        signalRequestCompleted_nolock();
    }
}

void LabelElementSpaceData::unreadableNames(int requestNr, const std::string& text)
{
    LOG4CXX_DEBUG(logger, getName() << ": unreadable chunk of request " << requestNr << ": " << text);
    Common::ScopedLock guard(m_lock);
    if (requestNr != m_requestNr || m_received || !m_owner)
        return;
    rejectChunk_nolock(text);
}

void LabelElementSpaceData::unreadableNumbers(int requestNr, const std::string& text)
{
    LOG4CXX_DEBUG(logger, getName() << ": unreadable numbers of request " << requestNr << ": " << text);
    Common::ScopedLock guard(m_lock);
    if (m_owner)
        m_owner->getSession()->rejectAnswer(requestNr, text.c_str());
}

void LabelElementSpaceData::constructMap_nolock()
{
    m_map.clear();
    // Ascending, so that among labels equal ignoring case the highest number
    // wins.
    for (int i = 0; i < m_count; ++i) {
        if (!m_labels[static_cast<size_t>(i)].empty())
            enterLabel_nolock(i);
    }
}

void LabelElementSpaceData::enterLabel_nolock(ElNr n)
{
    const char* key = m_labels[static_cast<size_t>(n)].c_str();
    std::map<const char*, int, stringLess>::iterator it = m_map.find(key);
    if (it != m_map.end()) {
        if (it->second > n)
            return;
        // The key must be the winner's own text: the lower label may be
        // cleared (deleted) while the entry stays.
        m_map.erase(it);
    }
    m_map.emplace(key, n);
}

void LabelElementSpaceData::signalRequestCompleted_nolock()
{
    LOG4CXX_TRACE(logger, getName() << ": setAllDataReceived()");
    std::sort(m_holes.begin(), m_holes.end());
    const int h = static_cast<int>(m_holes.size());
    // The holes are the leading numbers 0 .. h-1 exactly when the last one is
    // h-1 (they are distinct and sorted).
    if (h == 0 || m_holes.back() == h - 1)
        m_ordinalOffset = h - 1;
    else
        m_ordinalOffset = HolesOffsetSentinel;
    m_received = true;
    m_condition.Broadcast();
}

void LabelElementSpaceData::newElementNumbers(const int32_t& requestNr, const std::vector<int>& numbers,
                                              const DUVE::Status& status)
{
    LOG4CXX_TRACE(logger, getName() << ": newElementNumbers(reqNr: " << requestNr << ")");
    Common::ScopedLock guard(m_lock);
    if (!m_owner)
        return;
    // A failed status refuses the labels sent, not the realisation: the
    // space finds out which of them the host refuses.
    if (status.flags != 0) {
        m_owner->refused(requestNr, status);
        return;
    }
    if (!m_owner->getSession()->callbackOK(requestNr, status))
        return;
    m_owner->renumber(requestNr, numbers);
}

ElNr LabelElementSpaceData::getElement(const char* label) const
{
    if (!label)
        return NoElementNr;
    std::map<const char*, int, stringLess>::const_iterator it = m_map.find(label);
    return it == m_map.end() ? NoElementNr : it->second;
}

ElNr LabelElementSpaceData::ordToElNr(int ordinal) const
{
    const int64_t ord = ordinal;
    if (m_ordinalOffset != HolesOffsetSentinel) {
        const int64_t n = ord + m_ordinalOffset;
        return n >= m_count ? NoElementNr : static_cast<ElNr>(n);
    }
    // d: the holes below the number, found step by step from the sorted
    // holes.
    int64_t d = 0;
    size_t counted = 0;
    for (;;) {
        size_t below = static_cast<size_t>(std::lower_bound(m_holes.begin(), m_holes.end(), ord + d) - m_holes.begin());
        if (below == counted)
            break;
        d += static_cast<int64_t>(below - counted);
        counted = below;
    }
    if (ord + d > m_count)
        return NoElementNr;
    return static_cast<ElNr>(ord + d - 1);
}

int LabelElementSpaceData::elNrToOrd(ElNr n) const
{
    if (m_ordinalOffset != HolesOffsetSentinel)
        return n - m_ordinalOffset;
    const int64_t below = std::lower_bound(m_holes.begin(), m_holes.end(), n) - m_holes.begin();
    return static_cast<int>(n + 1 - below);
}

void LabelElementSpaceData::deactivateElement(ElNr n)
{
    Common::ScopedLock guard(m_lock);
    if (m_count < 0 || n < 0 || n >= m_count)
        return;
    std::string& label = m_labels[static_cast<size_t>(n)];
    if (label.empty())
        return;
    // Only n's own entry goes: a label equal ignoring case with another
    // number keeps its entry, whose key is that label's text.
    std::map<const char*, int, stringLess>::iterator it = m_map.find(label.c_str());
    if (it != m_map.end() && it->second == n)
        m_map.erase(it);
    m_deactivated[n].swap(label);
}

void LabelElementSpaceData::reactivateElement(ElNr n)
{
    Common::ScopedLock guard(m_lock);
    std::map<ElNr, std::string>::iterator it = m_deactivated.find(n);
    if (it == m_deactivated.end())
        return;
    if (n < m_count && m_labels[static_cast<size_t>(n)].empty()) {
        m_labels[static_cast<size_t>(n)].swap(it->second);
        enterLabel_nolock(n);
    }
    m_deactivated.erase(it);
}

} // namespace duzo4rar
