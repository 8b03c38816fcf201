#ifndef DUZO4RAR_REGISTRYGENERATION_H
#define DUZO4RAR_REGISTRYGENERATION_H

#include "Common/IRefCnt.h"
#include "Common/SmartPtr.h"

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
    RegistryGeneration() : m_state(Current), m_next() {}

    // No closeAllData and no close since this generation began.
    bool isCurrent() const { return m_state == Current; }
    // The session itself is gone (closed and deleted); after closeAllData
    // it is still there. Asks the generations that followed this one too: a
    // close after closeAllData ends only the generation current then, and
    // an object may still hold an earlier one.
    bool isSessionGone() const
    {
        for (const RegistryGeneration* generation = this; generation; generation = generation->m_next.get()) {
            if (generation->m_state == SessionGone)
                return true;
        }
        return false;
    }
    // closeAllData disposes of the generation's objects; next is the
    // generation that starts with it.
    void endData(RegistryGeneration* next)
    {
        m_state = DataClosed;
        m_next = next;
    }
    // close disposes of the generation's objects and of the session.
    void endSession() { m_state = SessionGone; }

private:
    enum State { Current, DataClosed, SessionGone };
    State m_state;
    // Held forward only: the session holds the current generation alone,
    // so an earlier one goes with its last holder.
    Common::SmartPtr<RegistryGeneration> m_next;
};

} // namespace duzo4rar

#endif
