#include "session/Flush.h"

#include "data/BufferingData.h"
#include "session/ErrorHandler.h"
#include "session/InternalException.h"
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

// A refused entry of another write stops a pass at the wait that found it:
// the rest (later buffers, set deletes) goes in another pass. A write whose
// flush keeps failing (one that could not be sent stays buffered) would
// fail every pass: after kRounds the operation goes on with what was kept.
const int kRounds = 3;

} // namespace

Flush::Flush(Session& session, Road road, Policy policy, int seconds, const char* operation)
    : m_session(session),
      m_road(road),
      m_policy(policy),
      m_deadline(seconds > 0 ? Common::Time::Now() + Common::TimeDelta::FromSeconds(seconds) : Common::Time()),
      m_operation(operation)
{
}

void Flush::run()
{
    for (int round = 1;; ++round) {
        try {
            pass();
            break;
        } catch (Session::FlushException&) {
            if (!keepFailed()) {
                try {
                    raiseStored(m_session);
                } catch (InternalException& e) {
                    claim(e);
                    throw;
                }
                return;
            }
            if (round == kRounds)
                return;
        } catch (InternalException& e) {
            claim(e);
            throw;
        }
    }
    if (m_policy == RaiseAll)
        m_session.raiseRefusals();
}

void Flush::pass()
{
    if (m_road == Background) {
        backgroundPass();
        return;
    }
    if (m_road == Full || m_session.m_BufferSize != 0) {
        waitingPass();
    } else if (m_session.m_dirty) {
        m_session.waitForFlushes(m_deadline);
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
    s.waitForFlushes(m_deadline);
    const int requestNr = s.nextRequestNr();
    s.realizeLabels(m_deadline);
    for (ElementSpace* space : s.elementSpaces())
        space->flushSetInserts(requestNr, m_deadline);
    s.waitForFlushes(m_deadline);
    const std::vector<BufferingData*> buffers(s.m_Buffers);
    for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
        (*it)->flushBuffers(requestNr, m_deadline);
    s.waitForFlushes(m_deadline);
    if (s.m_setDelete) {
        for (ElementSpace* space : s.elementSpaces())
            space->flushSetDeletes(requestNr, m_deadline);
        s.m_setDelete = false;
        s.waitForFlushes(m_deadline);
    }
    s.m_BufferSize = 0;
}

void Flush::backgroundPass()
{
    LOG4CXX_DEBUG(logger, "flibAll");
    Session& s = m_session;
    s.waitForFlushes();
    const int requestNr = s.nextRequestNr();
    s.realizeLabels(Common::Time());
    int sent = 0;
    for (ElementSpace* space : s.elementSpaces())
        sent += space->flushSetInserts(requestNr, Common::Time());
    s.waitForFlushes();
    const std::vector<BufferingData*> buffers(s.m_Buffers);
    if (s.m_setDelete) {
        for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
            (*it)->flushBuffers(requestNr, Common::Time());
        s.waitForFlushes();
        for (ElementSpace* space : s.elementSpaces())
            space->flushSetDeletes(requestNr, Common::Time());
        s.m_setDelete = false;
        s.waitForFlushes();
        s.m_BufferSize = 0;
        s.getChangedData();
    } else {
        if (sent > 0)
            s.getChangedData();
        // Left in flight: the next wait collects their answers.
        for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
            (*it)->flushBuffers(requestNr, Common::Time());
        s.m_BufferSize = 0;
    }
}

bool Flush::keepFailed()
{
    if (m_policy != KeepForTheNextReport)
        return false;
    Session& s = m_session;
    std::vector<Common::SmartPtr<ErrorHandler> > failed;
    {
        Common::ScopedLock guard(s.m_errorHandler->getLock());
        if (s.m_failedFlushes.empty() || s.m_errorHandler->hasError())
            return false;
        failed.swap(s.m_failedFlushes);
    }
    std::vector<varnu::VarnuMessage> messages;
    for (const Common::SmartPtr<ErrorHandler>& handler : failed)
        handler->collectMessages(messages);
    s.keepRefusals(messages);
    return true;
}

void Flush::claim(InternalException& e)
{
    Session& s = m_session;
    s.m_errorHandler->claimConnectionFailure(e, m_operation);
    e.addMessages(s.m_refusals);
    s.m_refusals.clear();
}

void Flush::raiseStored(Session& s)
{
    std::vector<Common::SmartPtr<ErrorHandler> > failed;
    {
        Common::ScopedLock guard(s.m_errorHandler->getLock());
        failed.swap(s.m_failedFlushes);
    }
    if (failed.empty() && s.m_refusals.empty()) {
        s.m_errorHandler->handleMessages();
        return;
    }
    // Each handler's lock is taken on its own, after the session lock.
    std::vector<varnu::VarnuMessage> messages;
    for (const Common::SmartPtr<ErrorHandler>& handler : failed)
        handler->collectMessages(messages);
    s.m_errorHandler->collectMessages(messages);
    messages.insert(messages.end(), s.m_refusals.begin(), s.m_refusals.end());
    s.m_refusals.clear();
    if (!messages.empty())
        throw InternalException(std::move(messages));
}

} // namespace duzo4rar
