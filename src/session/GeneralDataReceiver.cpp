#include "session/GeneralDataReceiver.h"

#include <log4cxx/logger.h>

#include <cstdint>
#include <limits>
#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.GeneralDataReceiver"));

// now + timeout, saturated at the end of time so that a huge time-out waits
// (practically) forever instead of wrapping into the past.
Common::Time deadlineAfter(const Common::Time& now, const Common::TimeDelta& timeout)
{
    const int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t base = now.ToInternalValue();
    int64_t span = timeout.InMicroseconds();
    if (span > 0 && base > limit - span)
        return Common::Time::FromInternalValue(limit);
    return now + timeout;
}

} // namespace

GeneralDataReceiver::GeneralDataReceiver(varnu::ICallBack* const& userCallBack, const char* name)
    : ErrorHandler(userCallBack, name)
{
}

GeneralDataReceiver::~GeneralDataReceiver() {}

void GeneralDataReceiver::onTimeOut() {}

void GeneralDataReceiver::waitForData(const Common::TimeDelta& timeout, const char* what,
                                      const ConnectionWatch* connection)
{
    const Common::Time deadline = deadlineAfter(Common::Time::Now(), timeout);
    // Registered before the lock is taken: the loss wakes this wait under it.
    const ConnectionWatch::Waiting waiting(connection, *this);
    for (;;) {
        bool ended = false;
        {
            Common::ScopedLock guard(m_lock);
            for (;;) {
                // A failure state with nothing to raise (the store holds a
                // failure only together with its messages) neither ends the
                // wait nor lets it succeed: it waits on to its deadline, so
                // that no pass of this loop goes round without waiting.
                if (hasErrorToRaise_nolock())
                    break;
                if (!hasError() && dataReceived())
                    return;
                // The answers can no longer come: the wait ends now, as one
                // that expired, whatever is left of its time.
                if (connection && connection->isLost()) {
                    onTimeOut();
                    ended = true;
                    break;
                }
                LOG4CXX_TRACE(logger, "wait for " << (what ? what : "") << " for " << timeout.InSeconds() << " seconds");
                if (m_condition.WaitForTimeout(deadline)) {
                    onTimeOut();
                    ended = true;
                    break;
                }
            }
        }
        if (ended) {
            const varnu::VarnuMessage failure = ConnectionWatch::waitFailure(connection, what);
            InternalException e(failure.code, prefixed(failure.text.c_str()).c_str());
            e.markConnectionFailure(getName(), failure.text);
            LOG4CXX_ERROR(logger, e.getMessages().front().text);
            throw e;
        }
        // Throws the stored messages; returns only when another thread took
        // them first, and then the wait goes on towards the same deadline.
        handleMessages();
    }
}

} // namespace duzo4rar
