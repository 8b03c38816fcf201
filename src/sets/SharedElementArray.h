#ifndef DUZO4RAR_SHAREDELEMENTARRAY_H
#define DUZO4RAR_SHAREDELEMENTARRAY_H

#include "session/GeneralDataReceiver.h"
#include "sets/ElNr.h"

#include "duveRec.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace duzo4rar {

class BaseSet;
class Session;

// Every set owns one: it is the set's error handler (named after the set,
// so every message of the set begins with its name) and the receiver of what
// the host sends the set on TULK's threads: the chunks of the set's contents
// (onData, copied straight into the set's element vector) and the answers to
// the set's insert and delete flushes (flushComplete, passed on to the
// session's flush bookkeeping).
//
// Ownership: made by the set's constructor and held by the set (twice: as
// its array and as its BaseData error handler) and by the set's served
// call-back object; deleted with the last reference. The target vector
// belongs to the set; the array only writes into it, and only until the set's
// destructor detaches it.
//
// The host's answer to one request says how many numbers the set holds
// (every chunk carries that total), so that the count and the numbers of a
// load come from one answer: the host's state when it answered. The total
// bounds the chunks, it does not size the target: the target grows as the
// chunks arrive, so a total far beyond what the host sends costs no memory.
//
// Threads and locks: onData and flushComplete run on TULK threads, the rest
// on the application's thread. The one lock (ThreadState) guards the status,
// the received count and the answer's total, the claimed positions, the
// request number, the busy count, the target pointer and its size, and the
// session pointer. A chunk is copied outside the lock while
// the busy count keeps prepareRetrieveElements, prepareEmpty, detach and a
// chunk that must grow the target from resizing, freeing or dropping it;
// they wait for it without a deadline. flushComplete holds this lock while
// it takes the session lock, never the reverse.
class SharedElementArray : public GeneralDataReceiver {
public:
    enum DataStatus : int32_t {
        NoData = 0,        // nothing requested, or the contents are out of date
        Retrieving = 1,    // a content request is outstanding
        DataReceived = 2   // every number arrived, or the set was emptied
    };

    // elements is the set's element vector; set must outlive the array's
    // application-thread uses.
    SharedElementArray(BaseSet* set, std::vector<ElNr>& elements);
    ~SharedElementArray() override;

    // True when the status is DataReceived. Lock held.
    bool dataReceived() override;
    // The wait expired: the request is abandoned (request number + 1) and the
    // status becomes NoData, so the next read asks again. Lock held.
    void onTimeOut() override;

    // Readies the target for a content request (emptied; it grows as the
    // numbers arrive); returns the request number to send with
    // IData::getSetData. Waits for copies in progress.
    int prepareRetrieveElements();
    // Gives up the current request: its chunks are stale from now on, a
    // failure it stored is forgotten, and the status is NoData. Takes the
    // lock.
    void abandonRequest();
    // The total the answer to the request completed last gave: the set's
    // count with the numbers received. Takes the lock.
    int answeredTotal() const;
    // Frees the target and closes any request (status DataReceived); returns
    // the new request number. Waits for copies in progress.
    int prepareEmpty();

    // One chunk of the current request (TULK thread): total is the set's
    // count in the host's answer, the same in every chunk. Chunks may arrive
    // in any order, and several may be copied at once; each position below
    // the total comes once, so the request completes when as many numbers
    // arrived as the total (at once for a total of 0). A failed status, or a
    // chunk whose total differs from another's, that does not fit the total,
    // repeats a position another chunk brought or holds a negative number,
    // ends the request with a stored error and leaves the status NoData, so
    // that the waiter raises the error and the next read asks again. Stale
    // chunks are dropped.
    void onData(const int32_t& requestNr, const int32_t& total, const int32_t& offset,
                const std::vector<int>& elements, const DUVE::Status& status);
    // Answer to one of the set's insert or delete flushes (TULK thread):
    // passed to Session::flushOK under this lock; dropped without a session.
    void flushComplete(const int32_t& requestNr, const DUVE::Status& status);

    // The set goes (its destructor): waits for copies in progress, then
    // forgets the target and the session, so that late chunks and flush
    // answers change nothing. Takes the lock.
    void detach();

    // Takes the lock; wakes one waiter.
    void setDataStatus(DataStatus status);
    // Takes the lock.
    DataStatus getDataStatus() const;
    // For callers that hold the lock.
    DataStatus getDataStatus_nolock() const { return m_status; }

private:
    friend class SharedElementArrayTestAccess;

    // Ends the current request as failed: request number + 1, status NoData,
    // a copy in progress finds its request gone. Lock held.
    void failRequest_nolock();
    // Claims the positions [begin, end) for a chunk of the current request;
    // false, and nothing claimed, when a chunk claimed one of them before.
    // Lock held.
    bool claimPositions_nolock(size_t begin, size_t end);

    DataStatus m_status;
    Session* m_session;
    std::vector<ElNr>* m_target;
    // Numbers of the current request claimed by chunks (counted when a
    // chunk is accepted, before it is copied).
    size_t m_received;
    // The positions those chunks claimed: runs as begin -> end, adjacent runs
    // joined.
    std::map<size_t, size_t> m_claimed;
    // The total the current request's answer gives; -1 until its first
    // chunk came.
    int64_t m_expected;
    int32_t m_requestNr;
    int32_t m_busy;
};

} // namespace duzo4rar

#endif
