/*
 * Counts the flushes of one identifier between sending and answer, keeps their failures for a
 * later wait, and holds back host closes while the count is above zero. addFlush raises the count,
 * flushComplete and flushNotSent lower it, and the two time-out methods reset it. A queue of calls
 * runs beside the count, so that an answer can be matched to its write and a refusal told with the
 * entries of that whole write. Objects ready to be closed move to a local vector under the lock
 * and are closed after it is released.
 */
#include "data/SharedMultiDim.h"

#include "session/RefusedEntries.h"
#include "session/Session.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <exception>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.SharedMultiDim"));
}

SharedMultiDim::SharedMultiDim(Session* session, varnu::ICallBack* const& userCallBack, const char* name)
    : GeneralDataReceiver(userCallBack, name), m_pending(0), m_session(session), m_deferredCloses(),
      m_waitExpired(false),
      m_notSent(false),
      m_calls(),
      m_write(0),
      m_writeEntries(),
      m_refusedWrites()
{
}

SharedMultiDim::~SharedMultiDim() {}

bool SharedMultiDim::dataReceived()
{
    return m_pending == 0;
}

void SharedMultiDim::onTimeOut()
{
    m_pending = 0;
    m_waitExpired = true;
    forgetCalls_nolock();
}

void SharedMultiDim::forgetCalls_nolock()
{
    // A refused write keeps its entries even though its calls are forgotten: settleTaken_nolock
    // still needs them for the total.
    for (const Call& call : m_calls) {
        if (m_refusedWrites.count(call.write) == 0)
            m_writeEntries.erase(call.write);
    }
    m_calls.clear();
}

void SharedMultiDim::beginWrite()
{
    Common::ScopedLock guard(m_lock);
    ++m_write;
}

void SharedMultiDim::settleTaken_nolock(std::vector<varnu::VarnuMessage>& taken)
{
    // If write 3 sent calls of 100 and 50 entries and only the first was refused, the total is
    // 150, the whole write.
    long long sent = 0;
    for (unsigned write : m_refusedWrites)
        sent += m_writeEntries[write];
    // Writes with calls still outstanding keep their count for the answers
    // to come.
    for (unsigned write : m_refusedWrites) {
        const bool outstanding =
            std::any_of(m_calls.begin(), m_calls.end(), [write](const Call& call) { return call.write == write; });
        if (!outstanding)
            m_writeEntries.erase(write);
    }
    // If another call of the same write is refused after this take, flushComplete marks the write
    // again, and the kept entries give the next take its total.
    m_refusedWrites.clear();
    if (sent > 0)
        joinRefusedEntries(taken, sent);
}

void SharedMultiDim::handleMessages()
{
    Session* session;
    {
        // The pointer is copied under the lock because onSessionClose clears it under the same
        // lock.
        Common::ScopedLock guard(m_lock);
        session = m_session;
    }
    // Without this lock: the session takes its own.
    if (session)
        session->errorHandled(this);
    ErrorHandler::handleMessages();
}

void SharedMultiDim::addFlush(int entries)
{
    LOG4CXX_TRACE(logger, getName() << ": addFlush");
    Common::ScopedLock guard(m_lock);
    // The count must go up before the call is sent, since the host may answer inline, before the
    // send returns. Count, queue and entries change under one lock, so an answer finds all three
    // or none.
    ++m_pending;
    m_calls.push_back(Call{m_write, entries});
    m_writeEntries[m_write] += entries;
}

bool SharedMultiDim::flushComplete(int requestNr, const DUVE::Status& status, std::atomic<bool>& retired)
{
    LOG4CXX_DEBUG(logger, getName() << ": flushComplete(reqNr: " << requestNr << ")");
    std::vector<Common::SmartPtr<DUVE::IData> > toClose;
    bool deactivate = false;
    {
        Common::ScopedLock guard(m_lock);
        // The session decides (under its own lock, taken inside this one)
        // whether the answer is one of the current request; a stale one
        // changes no count.
        if (m_session && m_session->flushOK(requestNr, status, this)) {
            // More answers than flushes (a confused host) never count below 0.
            if (m_pending > 0)
                --m_pending;
            // The queue can be empty although an answer is accepted, for example after a time-out
            // has forgotten the calls. Otherwise the front call is the one answered.
            if (!m_calls.empty()) {
                const Call answered = m_calls.front();
                m_calls.pop_front();
                if (status.flags != 0)
                    m_refusedWrites.insert(answered.write);
                else if (m_refusedWrites.count(answered.write) == 0 &&
                         std::none_of(m_calls.begin(), m_calls.end(),
                                      [&answered](const Call& call) { return call.write == answered.write; }))
                    m_writeEntries.erase(answered.write);
            }
            m_condition.Broadcast();
        }
        // Checked for a stale answer too: after a time-out the count is already zero, and a late
        // answer must still take the retire mark and the waiting closes. The exchange gives the
        // mark to one answer only.
        if (m_pending == 0)
            deactivate = retired.exchange(false);
        takeClosesIfIdle_nolock(toClose);
    }
    closeOnHost(toClose);
    return deactivate;
}

void SharedMultiDim::flushNotSent(const std::vector<varnu::VarnuMessage>& messages)
{
    std::vector<Common::SmartPtr<DUVE::IData> > toClose;
    {
        Common::ScopedLock guard(m_lock);
        if (m_pending > 0)
            --m_pending;
        // The call counted last never went out: it takes no answer.
        if (!m_calls.empty()) {
            // With calls of 100 and 50 in one write and the second not sent, the write's total
            // falls back to 100.
            m_writeEntries[m_calls.back().write] -= m_calls.back().entries;
            m_calls.pop_back();
        }
        storeMessages_nolock(messages);
        m_notSent = true;
        if (m_session)
            m_session->flushNotSent(this);
        takeClosesIfIdle_nolock(toClose);
    }
    closeOnHost(toClose);
}

bool SharedMultiDim::closeDuveData(DUVE::IData* data)
{
    if (!data)
        return false;
    std::vector<Common::SmartPtr<DUVE::IData> > toClose;
    bool waits;
    {
        Common::ScopedLock guard(m_lock);
        // The object joins the waiting ones first, so one path serves both cases: when idle, the
        // list is emptied at once and this object is closed below.
        m_deferredCloses.push_back(data);
        takeClosesIfIdle_nolock(toClose);
        waits = !m_deferredCloses.empty();
    }
    closeOnHost(toClose);
    return waits;
}

void SharedMultiDim::handleTimeOut()
{
    std::vector<Common::SmartPtr<DUVE::IData> > toClose;
    {
        Common::ScopedLock guard(m_lock);
        // m_waitExpired stays as it is, since that mark belongs to the identifier's own wait.
        m_pending = 0;
        forgetCalls_nolock();
        m_condition.Broadcast();
        takeClosesIfIdle_nolock(toClose);
    }
    closeOnHost(toClose);
}

bool SharedMultiDim::takeExpiredWait()
{
    Common::ScopedLock guard(m_lock);
    const bool expired = m_waitExpired;
    m_waitExpired = false;
    return expired;
}

bool SharedMultiDim::takeNotSent()
{
    Common::ScopedLock guard(m_lock);
    const bool notSent = m_notSent;
    m_notSent = false;
    return notSent;
}

bool SharedMultiDim::idleOrMark(std::atomic<bool>& flag)
{
    Common::ScopedLock guard(m_lock);
    // Test and mark share the lock with the zero check in flushComplete. Done apart, the last
    // answer could slip between them and leave a mark that no answer takes.
    if (m_pending == 0)
        return true;
    flag = true;
    return false;
}

void SharedMultiDim::onSessionClose()
{
    LOG4CXX_TRACE(logger, getName() << ": onSessionClose");
    // Declared outside the locked block, so the references are dropped after the lock is released.
    std::vector<Common::SmartPtr<DUVE::IData> > released;
    {
        Common::ScopedLock guard(m_lock);
        m_session = nullptr;
        released.swap(m_deferredCloses);
    }
}

void SharedMultiDim::takeClosesIfIdle_nolock(std::vector<Common::SmartPtr<DUVE::IData> >& out)
{
    if (m_pending == 0)
        out.swap(m_deferredCloses);
}

void SharedMultiDim::closeOnHost(std::vector<Common::SmartPtr<DUVE::IData> >& data) const
{
    for (Common::SmartPtr<DUVE::IData>& object : data) {
        // One-way: the object is gone for the client whatever the host makes
        // of it, so a failure (a broken connection) is only logged.
        try {
            object->close();
        } catch (const std::exception& e) {
            LOG4CXX_WARN(logger, getName() << ": close failed: " << e.what());
        } catch (...) {
            LOG4CXX_WARN(logger, getName() << ": close failed");
        }
    }
    data.clear();
}

} // namespace duzo4rar
