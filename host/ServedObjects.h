#ifndef E8HOST_SERVEDOBJECTS_H
#define E8HOST_SERVEDOBJECTS_H

#include "Common/SmartPtr.h"
#include "TULK/Object.h"

#include "duveRec.h"

#include <mutex>
#include <vector>

namespace e8host {

// What one session has handed out (identifiers, views, iterators, element
// spaces, procedures): each is activated for the client's connection only
// and deactivated when the session closes, the object is closed, or the
// connection ends, whichever comes first. Shared by the session and
// everything it handed out; any thread.
class ServedObjects {
public:
    ServedObjects();
    ~ServedObjects();

    // Activates object with the core that serves `by` (the handing-out
    // object; in process, without a core, nothing is activated) and holds
    // it until closeAll or forget, and the calling thread's ReplyHold holds
    // it until the reply that hands it out has been written. False when the
    // group is closed: the object is deactivated at once and must not be
    // handed out (the caller answers addClosedError); the caller's own
    // reference is then the last.
    bool serve(TULK::ISkeletonObject* object, const TULK::ISkeletonObject* by);
    // The object closed itself: deactivated and let go.
    void forget(TULK::ISkeletonObject* object);
    // Deactivates every object; from now on serve deactivates at once.
    void closeAll();
    // Deactivates every object served so far; later ones are served as
    // before (the session's closeAllData: its procedures go on handing out
    // their arguments).
    void closeHeld();
    bool closed() const;

    // The status of a call on an object of a closed session, or of a closed
    // object: flags 1 and {6, "Incorrect Handle"}.
    static void addClosedError(DUVE::Status& status);

private:
    mutable std::mutex m_lock;
    // guarded by m_lock
    std::vector<Common::SmartPtr<TULK::ISkeletonObject> > m_objects;
    bool m_closed;
};

} // namespace e8host

#endif
