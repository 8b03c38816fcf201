#ifndef E8HOST_REPLYHOLD_H
#define E8HOST_REPLYHOLD_H

#include "Common/SmartPtr.h"
#include "TULK/Object.h"

#include <vector>

namespace e8host {

// Keeps what a served call hands out alive until the call's reply has been
// written. A call that makes an object returns it as a plain pointer, which
// the generated skeleton writes into the reply after the call returned; the
// object's only owner by then is its session's group (ServedObjects), which
// another thread may close meanwhile (the client's connection ended), and
// with it the object would go before its id was written.
//
// The skeletons that hand out objects open a hold around each call they
// serve (on the stack, for the duration of invokePacket); ServedObjects::serve
// puts every object it serves into the innermost hold of the calling thread.
// Without an open hold (in process, without a transport) keep does nothing.
// Holds nest; each belongs to one thread and is not locked.
class ReplyHold {
public:
    ReplyHold();
    // Lets go of the objects kept, outside every lock of the host.
    ~ReplyHold();
    ReplyHold(const ReplyHold&) = delete;
    ReplyHold& operator=(const ReplyHold&) = delete;

    // Keeps object until the calling thread's innermost hold ends.
    static void keep(TULK::ISkeletonObject* object);

private:
    std::vector<Common::SmartPtr<TULK::ISkeletonObject> > m_kept;
    ReplyHold* const m_outer;
};

} // namespace e8host

#endif
