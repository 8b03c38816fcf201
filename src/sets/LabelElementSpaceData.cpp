/*
 * Assembles the label table from the host's chunks, which may come in any order, and passes the
 * numbers of new labels to the owning space. reset starts a load and returns the number its chunks
 * must carry; takeNames fills m_building with them, and the full table moves to m_table, where
 * table() hands it out. Completion and failure both wake the waiter. Raising m_requestNr is what
 * turns chunks still on their way into old ones. Methods ending in _nolock expect m_lock to be
 * held.
 */
#include "sets/LabelElementSpaceData.h"

#include "sets/LabelElementSpace.h"
#include "session/Session.h"

#include <log4cxx/logger.h>

#include <sstream>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelElementSpaceData"));

} // namespace

LabelElementSpaceData::LabelElementSpaceData(varnu::ICallBack* const& userCallBack)
    : GeneralDataReceiver(userCallBack, ""),
      m_building(),
      m_table(),
      m_owner(nullptr),
      m_received(false),
      m_requestNr(0),
      m_receivedCount(0),
      m_failed(false)
{
}

LabelElementSpaceData::~LabelElementSpaceData()
{
    LOG4CXX_TRACE(logger, getName() << ": ~LabelElementSpaceData()");
}

// The owner is a plain pointer, since the space already holds a counted reference to this object.
// The call-back object holds one too, so the receiver can outlive the space, and dtor must clear
// the pointer.
void LabelElementSpaceData::setElementSpace(LabelElementSpace* owner)
{
    m_owner = owner;
    setName(owner ? owner->getName() : "");
}

// Also true after dtor, which sets the flag without a table, so true alone does not promise that
// table() gives one.
bool LabelElementSpaceData::dataReceived()
{
    return m_received;
}

void LabelElementSpaceData::onTimeOut()
{
    // If request 5 timed out, the current number becomes 6 and late chunks of 5 are ignored.
    ++m_requestNr;
}

// Unlike reset, this leaves a loaded table and the flags as they are.
int LabelElementSpaceData::newRequestNr()
{
    Common::ScopedLock guard(m_lock);
    return ++m_requestNr;
}

// Drops the finished table along with the half-built one; a caller that got it from table() keeps
// its own share.
int LabelElementSpaceData::reset()
{
    LOG4CXX_TRACE(logger, getName() << ": reset()");
    Common::ScopedLock guard(m_lock);
    m_building.reset();
    m_table.reset();
    m_received = false;
    m_receivedCount = 0;
    m_failed = false;
    return ++m_requestNr;
}

void LabelElementSpaceData::dtor()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor()");
    Common::ScopedLock guard(m_lock);
    ++m_requestNr;
    // Set so that dataReceived answers true to a waiter the broadcast wakes, although no table
    // came.
    m_received = true;
    m_condition.Broadcast();
    m_owner = nullptr;
    m_building.reset();
    m_table.reset();
}

// Answers true once per failed load, and not while its error is still stored: the mark stays until
// the error is gone, and then tells the caller to ask the host again.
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

// One bad chunk costs the whole table, as the chunks after it carry a number that is no longer
// current.
void LabelElementSpaceData::rejectChunk_nolock(const std::string& text)
{
    storeLocalError_nolock(varnu::InternalError, text.c_str());
    failRequest_nolock();
}

void LabelElementSpaceData::onElementNames(const int32_t& requestNr, const int32_t& total, const int32_t& first,
                                           const std::vector<std::string>& names, const std::vector<bool>& members,
                                           const DUVE::Status& status)
{
    takeNames(requestNr, total, first, names, members, nullptr, status);
}

void LabelElementSpaceData::onElementNames(const int32_t& requestNr, const int32_t& total, const int32_t& first,
                                           const std::vector<std::string>& names, const std::vector<bool>& members,
                                           const std::vector<char>& notCarried, const DUVE::Status& status)
{
    takeNames(requestNr, total, first, names, members, &notCarried, status);
}

void LabelElementSpaceData::takeNames(int32_t requestNr, int32_t total, int32_t first,
                                      const std::vector<std::string>& names, const std::vector<bool>& members,
                                      const std::vector<char>* notCarried, const DUVE::Status& status)
{
    LOG4CXX_DEBUG(logger, getName() << ": onElementNames(reqNr: " << requestNr << ")");
    Common::ScopedLock guard(m_lock);
    // m_received is tested as well because completion leaves the number unchanged: a surplus chunk
    // of the finished request would otherwise match.
    if (requestNr != m_requestNr || m_received || !m_owner) {
        LOG4CXX_TRACE(logger, getName() << ": onElementNames of an old request ignored");
        return;
    }
    if (!setAnswerStatus_nolock(status)) {
        failRequest_nolock();
        return;
    }
    takeNames_nolock(total, first, names, members, notCarried);
}

void LabelElementSpaceData::takeNames_nolock(int32_t total, int32_t first, const std::vector<std::string>& names,
                                             const std::vector<bool>& members, const std::vector<char>* notCarried)
{
    // Every index comes from the host: the chunk must lie inside the table
    // its first chunk announced, and the chunks together must not hold more
    // labels than the table; every label comes with its membership.
    const int64_t count = m_building ? m_building->count() : total;
    // In 64 bits first + size cannot overflow: 2147483647 plus 2 names stays above every possible
    // count and is refused.
    const int64_t size = static_cast<int64_t>(names.size());
    if (total < 0 || total != count || first < 0 || first + size > count || m_receivedCount + size > count ||
        members.size() != names.size() || (notCarried && notCarried->size() != names.size())) {
        std::ostringstream text;
        text << "Invalid label table from the host: " << size << " labels (" << members.size()
             << " membership flags) at " << first << " of " << total << " (table of " << count << ", "
             << m_receivedCount << " received).";
        rejectChunk_nolock(text.str());
        return;
    }
    // The first accepted chunk fixes the table's size. A total of 0 without names passes too and
    // completes at once as an empty table.
    if (!m_building)
        m_building = std::make_shared<LabelTable>(total);
    for (size_t k = 0; k < names.size(); ++k) {
        const bool carried = !notCarried || !(*notCarried)[k];
        m_building->put(static_cast<size_t>(first) + k, names[k], members[k], carried);
    }
    m_receivedCount += static_cast<int>(size);
    if (m_receivedCount == m_building->count()) {
        // The sum alone does not prove a full table: in a table of 4, two chunks of 2 labels both
        // at position 0 add up to 4 but leave positions 2 and 3 empty.
        if (m_building->filled() != static_cast<size_t>(m_building->count())) {
            std::ostringstream text;
            text << "Invalid label table from the host: " << m_receivedCount << " labels for a table of "
                 << m_building->count() << ", some positions repeated.";
            rejectChunk_nolock(text.str());
            return;
        }
        // Done before the move, because from m_table on the table is shared with readers as const.
        m_building->complete();
        m_table = std::move(m_building);
        m_building.reset();
        signalRequestCompleted_nolock();
    }
}

void LabelElementSpaceData::unreadableNames(int requestNr, const std::string& text)
{
    LOG4CXX_DEBUG(logger, getName() << ": unreadable chunk of request " << requestNr << ": " << text);
    Common::ScopedLock guard(m_lock);
    // The same test as for a readable chunk, so that an unreadable one of an old request cannot
    // fail the current load.
    if (requestNr != m_requestNr || m_received || !m_owner)
        return;
    rejectChunk_nolock(text);
}

void LabelElementSpaceData::unreadableNumbers(int requestNr, const std::string& text)
{
    LOG4CXX_DEBUG(logger, getName() << ": unreadable numbers of request " << requestNr << ": " << text);
    Common::ScopedLock guard(m_lock);
    // The wait for numbers is the session's, so a table load under way is not failed here.
    if (m_owner)
        m_owner->getSession()->rejectAnswer(requestNr, text.c_str());
}

void LabelElementSpaceData::signalRequestCompleted_nolock()
{
    LOG4CXX_TRACE(logger, getName() << ": setAllDataReceived()");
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
    // The session judges the request number, which is not compared with m_requestNr here; an
    // answer it turns down renumbers nothing.
    if (!m_owner->getSession()->callbackOK(requestNr, status))
        return;
    m_owner->renumber(requestNr, numbers);
}

// Null while a load is outstanding and after dtor. The pointer is copied under the lock, and the
// copy keeps the table alive when reset drops it.
std::shared_ptr<const LabelTable> LabelElementSpaceData::table() const
{
    Common::ScopedLock guard(m_lock);
    return m_table;
}

} // namespace duzo4rar
