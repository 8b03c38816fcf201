#ifndef E8HOST_HOSTITERATOR_H
#define E8HOST_HOSTITERATOR_H

#include "BurstLog.h"
#include "CallBackPool.h"
#include "ProjectStore.h"
#include "ServedObjects.h"

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Remote.h"
#include "duveSkel.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace e8host {

// The host side of one value iterator: sends the selected entries of an
// identifier in blocks of at most the block size agreed at opening (and of
// at most blockBytes on the wire, so that a block fits the client's frame),
// in ascending tuple order, each block with the request number it answers
// and its sequence number (0, 1, ... after each reset or search); a block
// past the end is empty; the position is the last tuple sent, not an index.
//
// An iteration is of one data version of the identifier: the one at opening,
// then at each reset (dataVersion(), and reset's answer). Entries are read
// from the store when a block is made; once the identifier's version has
// moved on (a write of any session, a procedure), no block of that version
// can be made, and the request is answered with status flags 1 and {5,
// "Iterator out of date."} and no entries, in place of the block; the other
// requests of that request number, and the rest of a search, are dropped.
// A search (requestSearchBlocks) keeps the version: only reset takes the
// current one. A text longer than blockBytes (the one bound of
// AnswerRoom::valueRefusal) goes alone in a block of its own, with its tuple
// and without its text, status flags 1 and {5, "A value of <n> bytes is
// longer than the <m> bytes one answer can carry to this client."}: the
// client reports that entry, and the blocks after it go on.
//
// The one-way requests only queue: the blocks are made and sent on the
// session's lane (CallBackPool::Lane), one request after the other in
// arrival order (this iterator's own queue), so a served call never waits
// for a block. Each turn of the lane answers one request, or one round of
// a search (at most kSearchRound blocks), and queues the next turn behind
// the lane's other work: the iterators and sessions that share the pool's
// threads take turns, however many requests one of them queued. A search
// ends at the end of the data: its last block is the first empty one,
// however many blocks the client named; the number of blocks a client
// names never decides how many the host holds at once.
//
// A block for a client over the transport is handed to the connection's
// queue (IRemoteRequest::queue), never waited for: when the socket does not
// take it whole at once, the turn ends, the lane's client is paused
// (CallBackPool::Pause: none of its sessions gets a turn) and the thread is
// free for other clients; once the block is taken the next turn is queued
// and the client resumed. So a client that reads slowly holds one block of
// its own in the host's memory and no thread, and costs nobody else a
// wait. Each request queued holds its request in flight on the connection
// (IConnection::holdRequest) until its last block was handed over, so a
// client that asks for blocks and ends its stream (a half-close) is sent
// them before the host closes; and the hold counts against the client's
// bounds of requests in flight (256, and the frame limit's bytes with its
// answers), with what the request keeps here (of a search's start tuple
// only the numbers of the free positions, the rest is not kept): a client
// that asks for blocks faster than it takes them is not read further until
// some are sent, so what it asks ahead stays within its bound. A block for
// a call-back object of this process is a plain call, which the turn waits
// for.
//
// A block that could not be delivered (its client took nothing for the
// transport's time-out, which then ended the connection, or the connection
// broke) ends the iterator's work: the rest of a search and the requests
// queued behind it are dropped, and the lane of a session that has gone
// runs none of the turns it queued. Blocks not delivered are logged seldom,
// with their count, by one BurstLog that every iterator alive shares.
// reset (two-way) takes effect at once: requests older than its request
// number that are still queued, or whose blocks are still being made, are
// dropped.
//
// Any thread; m_lock guards the queue and the position and is held while a
// block is cut from the store (lock order: iterator, then project), never
// while one is sent, and nothing of the transport is called under it. A
// block is made into storage of its turn and copied into the connection's
// queue when sent, so the host holds, besides the blocks being made, one
// block for each client that has not taken its last.
class HostIterator : public DUVE::IteratorSkeleton {
public:
    // blockBytes: the most wire bytes of a block's entries (0: no bound).
    HostIterator(const std::shared_ptr<ProjectStore>& store, const ProjectStore::Selection& selection,
                 DUVE::IIteratorCallBack* callBack, int blockSize, const std::shared_ptr<ServedObjects>& served,
                 const std::shared_ptr<CallBackPool::Lane>& lane, size_t blockBytes = 0);
    ~HostIterator() override;

    // The identifier's data version the blocks are of (since the opening or
    // the last reset).
    int dataVersion();

    void reset(const int& firstValidRequestNr, int& dataVersion, DUVE::Status& status) override;
    void requestNextBlock(const int& requestNr) override;
    void requestSearchBlocks(const int& firstValidRequestNr, const int& nrBlocks,
                             const std::vector<int>& tuple) override;
    void close() override;

private:
    struct Request {
        int requestNr;
        // A search: how many blocks, from which tuple. Otherwise -1.
        int blocks;
        std::vector<int> from;
        // A search: how many of its blocks were made so far.
        int made;
        // The request held in flight on the client's connection until its
        // last block was handed over (null for a call-back of this
        // process).
        Common::SmartPtr<TULK::IRequestHold> hold;
    };
    // Told when a block left in the connection's queue was taken (or
    // dropped with the connection).
    class Taken;
    enum Delivery { kDelivered, kWaiting, kFailed };
    struct Answer {
        int requestNr;
        int seqNr;
        ProjectStore::Block block;
        // Not a block: refused with this status.
        std::string refusal;
    };

    void post(Request request);
    // Queues a turn on the lane.
    void postTurn();
    // On the lane: one turn, the first queued request or the next round of
    // it; queues the next turn while requests are left, or leaves that to
    // the block waiting in the connection's queue (Taken).
    void drain();
    // Under m_lock, by the draining thread: the next block of request into
    // answer (false: none, the request is not answered); done: nothing of
    // request is left to make (a search is done once it made the empty
    // block past the end, or one refused).
    bool nextOf(Request& request, bool& done, Answer& answer);
    // Under m_lock: the next block into answer; false when it was refused as
    // out of date instead, after which the request's other blocks are not
    // made. A block of one entry whose text is withheld is made
    // (answer.refusal says why).
    bool nextBlock(int requestNr, Answer& answer);
    // Hands the block to the client: kWaiting when it waits in the
    // connection's queue (the client is paused until it is taken),
    // kFailed when it could not be delivered (logged).
    Delivery send(const Answer& answer);
    // A block left waiting was taken (written) or dropped with its
    // connection (text: why); the client's pause is resumed after this.
    void taken(bool written, int requestNr, int seqNr, const std::string& text);
    // A block not delivered: the work queued goes (outside m_lock, with the
    // holds of its requests), logged seldom.
    void undelivered(int requestNr, int seqNr, const std::string& why);

    // The most blocks of a search made before they are sent.
    static constexpr int kSearchRound = 16;

    const std::shared_ptr<ProjectStore> m_store;
    const ProjectStore::Selection m_selection;
    const Common::SmartPtr<DUVE::IIteratorCallBack> m_callBack;
    const int m_blockSize;
    const size_t m_blockBytes;
    const std::shared_ptr<ServedObjects> m_served;
    const std::shared_ptr<CallBackPool::Lane> m_lane;
    // The client's object and its connection, when the client is across
    // the transport (held by m_callBack); null for one of this process.
    TULK::IRemoteObject* const m_remote;
    TULK::IConnection* const m_connection;
    // Shared by every iterator alive (HostIterator.cpp).
    const std::shared_ptr<BurstLog> m_undelivered;

    std::mutex m_lock;
    // guarded by m_lock
    std::deque<Request> m_queue;
    bool m_draining;
    bool m_closed;
    int m_firstValid;
    int m_seqNr; // of the last block sent; -1 after reset
    std::vector<int> m_from; // free positions; empty: from the start
    bool m_after; // start after m_from, not at it
    int m_version; // the data version the blocks are of
    // Requests up to this number are not answered: one of their blocks was
    // refused as out of date. Below every request number when none was.
    int m_refusedUpTo;
};

} // namespace e8host

#endif
