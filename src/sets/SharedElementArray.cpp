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
}

SharedElementArray::SharedElementArray(BaseSet* set, std::vector<ElNr>& elements)
    : GeneralDataReceiver(set->getOwningSession()->getUserCallBackSlot(), set->getName()),
      m_status(NoData),
      m_session(set->getOwningSession()),
      m_target(&elements),
      m_received(0),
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

int SharedElementArray::prepareRetrieveElements(int count)
{
    LOG4CXX_TRACE(logger, getName() << ":prepareRetrieveElements(" << count << ")");
    Common::ScopedLock guard(m_lock);
    while (m_busy > 0)
        m_condition.Wait();
    m_target->resize(count > 0 ? static_cast<size_t>(count) : 0);
    m_received = 0;
    m_status = Retrieving;
    return ++m_requestNr;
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

void SharedElementArray::onData(const int32_t& requestNr, const int32_t& offset, const std::vector<int>& elements,
                                const DUVE::Status& status)
{
    LOG4CXX_TRACE(logger, getName() << ": onData( reqNr: " << requestNr << ", offset: " << offset << ")");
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
        // The host numbers every position of the prepared target once; a
        // chunk outside it, or more numbers than it holds, is refused before
        // anything is written.
        const size_t size = m_target->size();
        const size_t count = elements.size();
        // Element numbers of a set are never negative (no temporary number
        // comes from the host).
        const bool negative = std::any_of(elements.begin(), elements.end(), [](int n) { return n < 0; });
        if (offset < 0 || static_cast<size_t>(offset) > size || count > size - static_cast<size_t>(offset) ||
            count > size - m_received || negative) {
            std::ostringstream text;
            text << "Invalid set data from the host: " << count << " numbers at offset " << offset << " for "
                 << size << " elements, " << m_received << " received" << (negative ? ", negative numbers." : ".");
            storeLocalError_nolock(varnu::InternalError, text.str().c_str());
            failRequest_nolock();
            return;
        }
        // Claimed before the copy, so that chunks copied at the same time
        // are checked against each other.
        begin = static_cast<size_t>(offset);
        m_received += static_cast<unsigned>(count);
        ++m_busy;
    }
    std::copy(elements.begin(), elements.end(), m_target->begin() + static_cast<std::ptrdiff_t>(begin));
    Common::ScopedLock guard(m_lock);
    --m_busy;
    // Complete once every number is claimed and no copy is still running; a
    // failure or time-out meanwhile ended the request.
    if (m_status == Retrieving && requestNr == m_requestNr && m_busy == 0 && m_received == m_target->size())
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
