#ifndef DUZO4RAR_GENERALDATARECEIVER_H
#define DUZO4RAR_GENERALDATARECEIVER_H

#include "session/ConnectionWatch.h"
#include "session/ErrorHandler.h"

#include "Common/Time.h"

namespace duzo4rar {

// The base of every object that receives data from the host's call-backs
// (on the remote layer's threads) for an application thread that waits for
// it. Being an ErrorHandler, it brings the one lock, the condition and the
// error store both sides use: a call-back stores its data or its failed
// status under the lock and wakes the waiter; waitForData ends when the data
// are complete, raises a stored error at once, fails with code 9 once the
// session's connection is lost, and with code 7 when its deadline passes.
//
// The subclasses keep their own request numbers, busy counts and data,
// guarded by this lock. dataReceived() and onTimeOut() run with the lock held:
// an override must not take it again (it may take the session lock while
// holding it, never the reverse).
class GeneralDataReceiver : public ErrorHandler {
public:
    GeneralDataReceiver(varnu::ICallBack* const& userCallBack, const char* name);
    ~GeneralDataReceiver() override;

    // Whether the data the owner waits for are complete. Lock held.
    virtual bool dataReceived() = 0;
    // The receiver's own handling of a wait that ended without its data
    // (expired, or ended by the loss of the connection), such as forgetting
    // the request so that late answers are ignored. Lock held. Does nothing
    // by default.
    virtual void onTimeOut();

    // Waits, on the application thread and without the lock, until the data
    // are complete. The deadline is fixed on entry (now + timeout), so wake-ups
    // without data do not extend it. A stored error is raised first (also when
    // the data are complete); a failure state with no messages to raise waits
    // on. Once connection (the session's watch; null for none) has seen the
    // connection lost, a wait whose data are not complete runs onTimeOut()
    // and throws code 9 "<name>: Connection lost while waiting for <what>:
    // <transport's text>" at once, also when the loss came before the wait
    // began. An expired wait runs onTimeOut() and throws code 7 "<name>:
    // Timeout while waiting for <what>.". Both are marked as the
    // connection's failure (the text after "<name>: " its cause), so that
    // an operation of another object that waited here tells them as its
    // own. A zero or negative timeout checks once. Takes the watch's lock,
    // then this one.
    void waitForData(const Common::TimeDelta& timeout, const char* what,
                     const ConnectionWatch* connection = nullptr);
};

} // namespace duzo4rar

#endif
