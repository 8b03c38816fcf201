#ifndef DUZO4RAR_BUFFERINGDATA_H
#define DUZO4RAR_BUFFERINGDATA_H

#include "sets/RenumberArray.h"

#include "Common/Time.h"

namespace duzo4rar {

// What the session's flushes need of a multi-dimensional identifier that
// owns write buffers; MultiDimAdmin implements it (the session's own tests
// stand a recording double in its place). The identifier registers itself
// with Session::registerBuffering when it makes its first buffer; the session
// visits the registered ones in its flushes (last registered first), its
// renumbering, its flush time-outs, updateData and clearBuffers.
//
// All operations run on the application's thread, and the session calls
// them only while it does not hold the session lock.
class BufferingData {
public:
    // Sends the pending entries of the writer view as one-way flushes tagged
    // with requestNr, each admitted first by
    // Session::increaseActiveFlushCount(deadline); nothing when there are
    // none. An admission failure leaves as Session::FlushException.
    virtual void flushBuffers(int requestNr, const Common::Time& deadline) = 0;
    // Every temporary number held in the buffers (tuple positions and element
    // values) becomes map.map(n); the entries that held a number the map
    // does not cover (a realisation abandoned) leave the buffers. Returns
    // how many left.
    virtual int renumberBuffers(const RenumberArray& map) = 0;
    // The session gave up on the outstanding flushes: they are forgotten and
    // the identifier's data call-back is told. Takes the identifier's flush
    // lock.
    virtual void handleTimeOut() = 0;
    // Deletes every buffer without sending it and forgets the writer view;
    // gives no bytes back and does not call Session::stopBuffering.
    virtual void removeBuffers() = 0;
    // The identifier's name, for the messages of writes the session drops.
    virtual const char* bufferingName() const = 0;
    // Whether the buffers still hold writes a flush did not send (a call
    // that could not go out leaves the rest for the next flush): the
    // session then keeps them, and its budget count, for that flush.
    virtual bool holdsUnsentWrites() const { return false; }

protected:
    virtual ~BufferingData() {}
};

} // namespace duzo4rar

#endif
