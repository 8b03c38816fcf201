#ifndef DUZO4RAR_SESSIONCALLBACK_H
#define DUZO4RAR_SESSIONCALLBACK_H

#include "session/Session.h"

#include "duveSkel.h"

namespace duzo4rar {

// The session's object served to the host. It runs on TULK threads and only
// logs: the host's heartbeat and shut-down notice at INFO; status messages
// are ignored. It never touches the session's state, so it needs no lock.
class Session::SessionCallback : public DUVE::SessionCallbackSkeleton {
public:
    explicit SessionCallback(Session* session);
    ~SessionCallback() override;

    void heartbeat() override;
    void onStatusMessage(const DUVE::Status& status) override;
    void serverShutdown() override;
};

} // namespace duzo4rar

#endif
