#ifndef DUZO4RAR_REGISTRYGENERATION_H
#define DUZO4RAR_REGISTRYGENERATION_H

#include "Common/IRefCnt.h"

namespace duzo4rar {

// One generation of a session's registries: from the session's start, or
// from a closeAllData, to the next closeAllData or the session's close,
// each of which deletes every identifier, tuple and element object of the
// generation.
//
// For the objects that give back several things in a row, each of which may
// destroy an identifier whose failure reaches the user call-back (a tuple
// its sets, a procedure its arguments, an identifier its parent): the
// call-back may close all data or the session, after which what they have
// not given back yet is deleted. They hold the generation they started in
// and ask it after each step; it outlives the session as long as they hold
// it.
//
// Held by counted reference. The application's thread only, as the session.
class RegistryGeneration : public Common::IRefCnt {
public:
    RegistryGeneration() : m_state(Current) {}

    // No closeAllData and no close since this generation began.
    bool isCurrent() const { return m_state == Current; }
    // The session itself is gone (closed and deleted); after closeAllData
    // it is still there.
    bool isSessionGone() const { return m_state == SessionGone; }
    // The session disposes of the generation's objects: closeAllData
    // (sessionGone false) or close.
    void end(bool sessionGone) { m_state = sessionGone ? SessionGone : DataClosed; }

private:
    enum State { Current, DataClosed, SessionGone };
    State m_state;
};

} // namespace duzo4rar

#endif
