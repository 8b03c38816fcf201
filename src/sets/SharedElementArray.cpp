#include "sets/SharedElementArray.h"

#include "sets/BaseSet.h"
#include "session/Session.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstddef>
#include <sstream>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.SharedElementArray"));

// Numbers the target makes room for when a request starts; it grows beyond
// as the numbers arrive.
const size_t kRoomAhead = 65536;
}

SharedElementArray::SharedElementArray(BaseSet* set, std::vector<ElNr>& elements)
    : GeneralDataReceiver(set->getOwningSession()->getUserCallBackSlot(), set->getName()),
      m_status(NoData),
      m_session(set->getOwningSession()),
      m_target(&elements),
      m_received(0),
      m_claimed(),
      m_expected(-1),
      m_requestNr(0),
      m_busy(0)
{
    LOG4CXX_TRACE(logger, getName() << ": ctor()");
}

SharedElementArray::~SharedElementArray()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor()");
}

bool SharedElementArray::dataReceived()
{
    return m_status == DataReceived;
}

void SharedElementArray::onTimeOut()
{
    ++m_requestNr;
    m_status = NoData;
}

int SharedElementArray::prepareRetrieveElements()
{
    LOG4CXX_TRACE(logger, getName() << ":prepareRetrieveElements()");
    Common::ScopedLock guard(m_lock);
    while (m_busy > 0)
        m_condition.Wait();
    m_expected = -1;
    m_target->clear();
    m_received = 0;
    m_claimed.clear();
    m_status = Retrieving;
    return ++m_requestNr;
}

void SharedElementArray::abandonRequest()
{
    Common::ScopedLock guard(m_lock);
    ++m_requestNr;
    m_status = NoData;
    resetError_nolock();
}

int SharedElementArray::answeredTotal() const
{
    Common::ScopedLock guard(m_lock);
    return static_cast<int>(std::max<int64_t>(m_expected, 0));
}

int SharedElementArray::prepareEmpty()
{
    std::vector<ElNr> detached;
    int requestNr;
    {
        Common::ScopedLock guard(m_lock);
        while (m_busy > 0)
            m_condition.Wait();
        detached.swap(*m_target);
        m_status = DataReceived;
        m_received = 0;
        m_claimed.clear();
        requestNr = ++m_requestNr;
    }
    // The storage goes outside the lock.
    return requestNr;
}

void SharedElementArray::failRequest_nolock()
{
    ++m_requestNr;
    m_status = NoData;
}

bool SharedElementArray::claimPositions_nolock(size_t begin, size_t end)
{
    if (begin == end)
        return true;
    // The first run that starts after begin, and the one before it.
    std::map<size_t, size_t>::iterator next = m_claimed.upper_bound(begin);
    if (next != m_claimed.end() && next->first < end)
        return false;
    std::map<size_t, size_t>::iterator before = next;
    if (before != m_claimed.begin()) {
        --before;
        if (before->second > begin)
            return false;
    } else {
        before = m_claimed.end();
    }
    // Joined to its neighbours, so that chunks arriving in order keep one run.
    if (next != m_claimed.end() && next->first == end) {
        end = next->second;
        m_claimed.erase(next);
    }
    if (before != m_claimed.end() && before->second == begin)
        before->second = end;
    else
        m_claimed.emplace(begin, end);
    return true;
}

void SharedElementArray::onData(const int32_t& requestNr, const int32_t& total, const int32_t& offset,
                                const std::vector<int>& elements, const DUVE::Status& status)
{
    LOG4CXX_TRACE(logger, getName() << ": onData( reqNr: " << requestNr << ", total: " << total
                                    << ", offset: " << offset << ")");
    size_t begin;
    {
        Common::ScopedLock guard(m_lock);
        if (requestNr != m_requestNr || !m_target) {
            LOG4CXX_TRACE(logger, "request to old");
            return;
        }
        if (!setAnswerStatus_nolock(status)) {
            failRequest_nolock();
            return;
        }
        if (m_status != Retrieving)
            return;
        // The host numbers every position below its answer's total once; a
        // chunk of another total, outside it, or with more numbers than it
        // holds, is refused before anything is written.
        const size_t count = elements.size();
        // Element numbers of a set are never negative (no temporary number
        // comes from the host).
        const bool negative = std::any_of(elements.begin(), elements.end(), [](int n) { return n < 0; });
        const auto refuse = [&](const std::string& why) {
            std::ostringstream text;
            text << "Invalid set data from the host: " << count << " numbers at offset " << offset << " of " << total
                 << " elements, " << m_received << " received" << why;
            storeLocalError_nolock(varnu::InternalError, text.str().c_str());
            failRequest_nolock();
        };
        if (total < 0 || (m_expected >= 0 && total != m_expected)) {
            refuse(m_expected >= 0 ? ", another chunk said " + std::to_string(m_expected) + " elements." : ".");
            return;
        }
        m_expected = total;
        const size_t size = static_cast<size_t>(total);
        if (offset < 0 || negative) {
            refuse(negative ? ", negative numbers." : ".");
            return;
        }
        begin = static_cast<size_t>(offset);
        if (begin > size || count > size - begin || count > size - m_received) {
            refuse(".");
            return;
        }
        const size_t end = begin + count;
        // Room as far as this chunk reaches; copies in progress write into
        // the storage that growing moves.
        while (end > m_target->size() && m_busy > 0) {
            m_condition.Wait();
            if (requestNr != m_requestNr || m_status != Retrieving)
                return;
        }
        if (end > m_target->size()) {
            if (m_target->capacity() == 0)
                m_target->reserve(std::min(size, kRoomAhead));
            m_target->resize(end);
        }
        // Claimed before the copy (and after any wait), so that chunks
        // copied at the same time are checked against each other.
        // A position that came twice leaves another that never comes: the
        // total would be reached with that one still unwritten.
        if (!claimPositions_nolock(begin, end)) {
            refuse(", positions repeated.");
            return;
        }
        m_received += count;
        ++m_busy;
    }
    std::copy(elements.begin(), elements.end(), m_target->begin() + static_cast<std::ptrdiff_t>(begin));
    Common::ScopedLock guard(m_lock);
    --m_busy;
    // Complete once every number is claimed (each position once, so every
    // one is written) and no copy is still running; a failure or time-out
    // meanwhile ended the request.
    if (m_status == Retrieving && requestNr == m_requestNr && m_busy == 0 &&
        static_cast<int64_t>(m_received) == m_expected)
        m_status = DataReceived;
    // Wakes the waiter, or a reset waiting for the busy count.
    m_condition.Broadcast();
}

void SharedElementArray::flushComplete(const int32_t& requestNr, const DUVE::Status& status)
{
    LOG4CXX_TRACE(logger, getName() << " :flushComplete(reqNr : " << requestNr << ")");
    Common::ScopedLock guard(m_lock);
    if (m_session)
        m_session->flushOK(requestNr, status);
}

void SharedElementArray::detach()
{
    Common::ScopedLock guard(m_lock);
    while (m_busy > 0)
        m_condition.Wait();
    m_target = nullptr;
    m_session = nullptr;
    ++m_requestNr;
    m_status = NoData;
}

void SharedElementArray::setDataStatus(DataStatus status)
{
    Common::ScopedLock guard(m_lock);
    m_status = status;
    m_condition.Signal();
}

SharedElementArray::DataStatus SharedElementArray::getDataStatus() const
{
    Common::ScopedLock guard(m_lock);
    return m_status;
}

} // namespace duzo4rar
