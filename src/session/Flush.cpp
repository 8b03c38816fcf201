#include "session/Flush.h"

#include "data/BufferingData.h"
#include "session/ConnectionWatch.h"
#include "session/ErrorHandler.h"
#include "session/InternalException.h"
#include "session/RefusedEntries.h"
#include "session/Session.h"
#include "sets/ElementSpace.h"

#include "Common/Lock.h"
#include "Common/SmartPtr.h"

#include <log4cxx/logger.h>

#include <utility>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Session"));

} // namespace

Flush::Flush(Session& session, Road road, Policy policy, int seconds, const char* operation)
    : m_session(session),
      m_road(road),
      m_policy(policy),
      m_deadline(seconds > 0 ? Common::Time::Now() + Common::TimeDelta::FromSeconds(seconds) : Common::Time()),
      m_operation(operation)
{
}

Flush::Flush(Session& session, Road road, Policy policy, const Common::Time& deadline, const char* operation)
    : m_session(session), m_road(road), m_policy(policy), m_deadline(deadline), m_operation(operation)
{
}

void Flush::run()
{
    try {
        pass();
    } catch (Session::FlushException&) {
        m_session.keepRefusals(m_refusedEntries);
        try {
            raiseStored(m_session);
        } catch (InternalException& e) {
            claim(e);
            throw;
        }
        return;
    } catch (InternalException& e) {
        m_session.keepRefusals(m_refusedEntries);
        claim(e);
        throw;
    }
    if (m_policy == RaiseAll)
        m_session.raiseRefusals();
    if (!m_refusedEntries.empty()) {
        // The operation ends here, before the change query it makes after
        // its own work (a procedure run): the flush sent writes, so the
        // session asks now, or its copies of what they changed stay stale.
        if (m_road == WaitingWithoutChanges)
            m_session.getChangedData();
        joinRefusedEntries(m_refusedEntries);
        throw InternalException(std::move(m_refusedEntries));
    }
}

void Flush::await(const Common::Time& deadline, bool first)
{
    try {
        m_session.waitForFlushes(deadline);
    } catch (Session::FlushException&) {
        if (!keepFailed(first))
            throw;
    }
}

void Flush::pass()
{
    if (m_road == Background) {
        backgroundPass();
        return;
    }
    // A write buffered without its bytes counted (the count was set back to
    // 0 by a flush that sent other writes while this one waited in a
    // buffer's room) goes all the same: what decides is what is held.
    if (m_road == Full || m_session.m_BufferSize != 0 || m_session.holdsBufferedWrites()) {
        waitingPass();
    } else if (m_session.m_dirty || m_session.flushesOutstanding()) {
        // The dirty mark says a change query is owed, not that every answer
        // is in: an operation's own change query (an empty) clears it while
        // a background flush's answers are still on their way, and a
        // refusal among them must reach this flush's report all the same.
        await(m_deadline, true);
    } else {
        return;
    }
    if (m_road == Waiting)
        m_session.getChangedData();
}

void Flush::waitingPass()
{
    LOG4CXX_DEBUG(logger, "flushAllStore");
    Session& s = m_session;
    await(m_deadline, true);
    const int requestNr = s.nextRequestNr();
    s.realizeLabels(m_deadline);
    for (ElementSpace* space : s.elementSpaces())
        space->flushSetInserts(requestNr, m_deadline);
    await(m_deadline);
    const std::vector<BufferingData*> buffers(s.m_Buffers);
    for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
        (*it)->flushBuffers(requestNr, m_deadline);
    await(m_deadline);
    if (s.m_setDelete) {
        for (ElementSpace* space : s.elementSpaces())
            space->flushSetDeletes(requestNr, m_deadline);
        s.m_setDelete = false;
        await(m_deadline);
    }
    budgetSent();
}

void Flush::budgetSent()
{
    // A call that could not go out left writes for the next flush, which
    // must then run: the budget count stays.
    if (!m_session.holdsUnsentWrites())
        m_session.m_BufferSize = 0;
}

void Flush::backgroundPass()
{
    LOG4CXX_DEBUG(logger, "flibAll");
    Session& s = m_session;
    await(Common::Time(), true);
    const int requestNr = s.nextRequestNr();
    s.realizeLabels(Common::Time());
    int sent = 0;
    for (ElementSpace* space : s.elementSpaces())
        sent += space->flushSetInserts(requestNr, Common::Time());
    await(Common::Time());
    const std::vector<BufferingData*> buffers(s.m_Buffers);
    if (s.m_setDelete) {
        for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
            (*it)->flushBuffers(requestNr, Common::Time());
        await(Common::Time());
        for (ElementSpace* space : s.elementSpaces())
            space->flushSetDeletes(requestNr, Common::Time());
        s.m_setDelete = false;
        await(Common::Time());
        budgetSent();
        s.getChangedData();
    } else {
        if (sent > 0)
            s.getChangedData();
        // Left in flight: the next wait collects their answers.
        for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
            (*it)->flushBuffers(requestNr, Common::Time());
        budgetSent();
    }
}

bool Flush::keepFailed(bool earlier)
{
    Session& s = m_session;
    // Once the connection is lost nothing more can go: the flush ends, and
    // what it kept leaves with the connection failure (claim).
    if (s.m_connectionWatch->isLost())
        return false;
    std::vector<Common::SmartPtr<ErrorHandler> > failed;
    {
        Common::ScopedLock guard(s.m_errorHandler->getLock());
        if (s.m_failedFlushes.empty() || s.m_errorHandler->hasError())
            return false;
        // A send of this flush the transport failed is no refusal: the
        // points that report stop there and keep the writes for the next
        // flush; an inner step keeps it for them and goes on. One of an
        // earlier flush (whose calls were left in flight) is kept: this
        // flush sends its rest again.
        if (s.m_flushNotSent && !earlier && m_policy != KeepForTheNextReport)
            return false;
        failed.swap(s.m_failedFlushes);
        s.m_flushNotSent = false;
    }
    std::vector<varnu::VarnuMessage> messages;
    collectFailed(failed, messages);
    if (m_policy == RaiseRefusedEntries)
        m_refusedEntries.insert(m_refusedEntries.end(), messages.begin(), messages.end());
    else
        s.keepRefusals(messages);
    return true;
}

void Flush::collectFailed(const std::vector<Common::SmartPtr<ErrorHandler> >& failed,
                          std::vector<varnu::VarnuMessage>& out)
{
    // A receiver is listed once per failed answer; the first entry takes
    // all it holds. Each handler's lock is taken on its own, after the
    // session lock.
    for (const Common::SmartPtr<ErrorHandler>& handler : failed) {
        std::vector<varnu::VarnuMessage> own;
        handler->collectMessages(own);
        joinRefusedEntries(own);
        out.insert(out.end(), own.begin(), own.end());
    }
}

void Flush::claim(InternalException& e)
{
    Session& s = m_session;
    s.m_errorHandler->claimConnectionFailure(e, m_operation);
    std::vector<varnu::VarnuMessage> refusals;
    refusals.swap(s.m_refusals);
    joinRefusedEntries(refusals);
    e.addMessages(refusals);
}

void Flush::raiseStored(Session& s)
{
    std::vector<Common::SmartPtr<ErrorHandler> > failed;
    {
        Common::ScopedLock guard(s.m_errorHandler->getLock());
        failed.swap(s.m_failedFlushes);
        s.m_flushNotSent = false;
    }
    if (failed.empty() && s.m_refusals.empty()) {
        s.m_errorHandler->handleMessages();
        return;
    }
    std::vector<varnu::VarnuMessage> messages;
    collectFailed(failed, messages);
    s.m_errorHandler->collectMessages(messages);
    messages.insert(messages.end(), s.m_refusals.begin(), s.m_refusals.end());
    s.m_refusals.clear();
    joinRefusedEntries(messages);
    if (!messages.empty())
        throw InternalException(std::move(messages));
}

} // namespace duzo4rar
