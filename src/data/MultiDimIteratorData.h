#ifndef DUZO4RAR_MULTIDIMITERATORDATA_H
#define DUZO4RAR_MULTIDIMITERATORDATA_H

#include "data/DataBlock.h"
#include "session/GeneralDataReceiver.h"

#include "Common/Time.h"
#include "duveRec.h"

#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace duzo4rar {

// The block ring of one value iterator: blockCount slots, slot k receiving
// the blocks whose sequence number s has s % blockCount == k. The host sends
// the blocks the iterator requested (one-way requestNextBlock and
// requestSearchBlocks, each tagged with the ring's generation) as call-backs
// on TULK's threads; onData stores them, newBlock waits for the next one.
// Being the iterator's error handler (named after the view), it stores the
// failures the host's answers report until the iterator's next wait.
//
// Generations: reset() starts one (the iterator's reset, a search, a
// lowerBound while out of date): every slot's content becomes invalid
// (sequence number -1; the blocks stay for reuse), requested and current
// start again, and answers tagged with an older generation are dropped
// unseen. terminate() starts a last one that drops everything.
//
// The iterator never passes a block it did not get: a wait that fails
// (time-out, a stored failure) is waited again for the same block, and a
// block whose answer was refused stops the iteration until a reset. The
// host refuses a block as out of date (status flags set, the one message
// {5, "Iterator out of date."}) when the identifier's data changed since
// the iterator began (opening or reset): no block of that version can be
// made any more. That answer stores nothing; the wait for that block, and
// every later one of the generation, fails with code 5 "<name>: Iterator
// out of date." (nextIsOutOfDate tells the iterator so). An
// answer whose slot was requested again for a later sequence number (a
// host's twin answer of a block already read) is dropped unseen: the slot
// holds, or will hold, a block the iterator reads.
//
// Answers that do not fit what was asked are dropped and stored as code 9
// (so the waiting iterator fails at once instead of reading them): values of
// another kind than the iterator reads, a generation newer than the ring's, a sequence number below 0 or not
// requested in this generation, or one whose slot already holds it, a ring
// without slots (before init), and a tuple list that is not dimension
// numbers per value. A failed status without messages stores code 9 too.
//
// Ownership: shared by reference count between the iterator and its
// call-back object (a TULK thread may hold the latter after the iterator is
// gone); the ring owns its blocks.
//
// Locks: the ThreadState lock guards the slots, the counters (block count,
// busy, current, requested, generation) and the store; it is never held
// while another object is called, nor while a block is copied: onData takes
// the block out of its slot, copies with the busy count raised, and puts it
// back only when the generation did not move meanwhile (freeing it
// otherwise). The condition is signalled once per stored or freed block and
// broadcast when a status stores messages.
class MultiDimIteratorData : public GeneralDataReceiver {
public:
    // An empty ring (no slots); name prefixes every message.
    MultiDimIteratorData(const char* name, varnu::ICallBack* const& callBack);
    // Frees the blocks still held.
    ~MultiDimIteratorData() override;

    // Application thread, once, before the first request: blockCount slots
    // (at least 2), blocksAhead blocks kept requested beyond the current
    // one, tuples of dimension numbers. Takes the lock.
    void init(int blockCount, int blocksAhead, int dimension);
    // A new generation (see the class comment); the stored failure is
    // forgotten. Returns the new generation, the request number of what the
    // iterator asks next. Takes the lock.
    int reset();
    // Marks invalid the slots of the sequence numbers about to be requested
    // (those from requested up to blocksAhead + current + 1, one more with
    // includeNext) and answers how many requests to send (0 or less: none).
    // Takes the lock.
    int PrepareBlocks(bool includeNext);
    // The next sequence number's block, waited for with timeout (one
    // deadline; code 7 "Timeout while waiting for data for the iterator.")
    // as long as connection (the session's watch; null for none) has not
    // seen the connection lost (then code 9 at once, see
    // GeneralDataReceiver::waitForData). A stored failure is raised first.
    // A block whose answer was refused (a failed status, values that do not
    // fit) will not come: code 9 "Block <n> of the iteration was lost; reset
    // the iterator to go on.". A failed wait takes nothing: the next one is
    // for the same block, which a late answer may still bring, so no values
    // are skipped. The block stays valid until the iterator requests the
    // slot again. A block the host refused as out of date fails with code 5
    // "Iterator out of date." (after any stored failure).
    DataBlockBase* newBlock(const Common::TimeDelta& timeout, const ConnectionWatch* connection = nullptr);
    // Whether the block the next newBlock waits for was refused as out of
    // date (the iterator's data changed on the host). Takes the lock.
    bool nextIsOutOfDate() const;
    // The text of an iteration whose data changed since it began, the host's
    // and the iterator's alike.
    static const char* const OutOfDateText;
    // One sequence number forward or back without waiting; the block when it
    // holds that number, else null (current moves either way). Take the lock.
    DataBlockBase* cyclicNextBlock();
    DataBlockBase* cyclicPrevBlock();
    // Lock held: the current sequence number's block is in its slot, or
    // that block was refused as out of date (the wait is over).
    bool dataReceived() override;
    // The iterator goes: later answers are dropped, copies in progress are
    // waited for (without deadline), every block is freed. The ring takes no
    // requests afterwards. Takes the lock.
    void terminate();

    // One answer of the host (TULK thread, or the requesting thread when
    // the host answers inline): the lists as the packet holds them (see
    // DataBlock<T>::Values), copied once into the block. Takes the lock,
    // never across the copy.
    // notCarried: the values (indices, ascending) the session's encoding
    // could not carry, held empty and read as failures of their own.
    template <class T>
    void onData(int requestNr, int seqNr, const TULK::PackedList<int>& tuples,
                const typename DataBlock<T>::Values& values, const DUVE::Status& status,
                const std::vector<std::size_t>& notCarried = std::vector<std::size_t>());
    // The same from vectors (an answer made in this process).
    template <class T>
    void onData(int requestNr, int seqNr, const std::vector<int>& tuples, const std::vector<T>& values,
                const DUVE::Status& status)
    {
        if constexpr (std::is_same<T, std::string>::value)
            onData<T>(requestNr, seqNr, TULK::PackedList<int>(tuples), values, status);
        else
            onData<T>(requestNr, seqNr, TULK::PackedList<int>(tuples), TULK::PackedList<T>(values), status);
    }

    // An answer for (requestNr, seqNr) that could not be read (TULK thread;
    // text says why, e.g. a text the session's encoding cannot hold): for
    // this generation code 9 with text is stored for the waiting iterator
    // at once and the block is lost, as for a refused answer. Takes the
    // lock.
    void unreadableAnswer(int requestNr, int seqNr, const std::string& text);
    // The generation. Takes the lock.
    int getGeneration() const;
    // Only values of type T are taken (others are dropped with code 9);
    // without this call any kind is. Before the ring is shared.
    template <class T>
    void expectValues()
    {
        m_valueType = &typeid(T);
    }

protected:
    // Called by onData on the answering thread, without the lock, after the
    // block was taken out of its slot and before it is filled: a seam where
    // tests hold a copy in progress. Does nothing.
    virtual void copying(int requestNr, int seqNr);

private:
    friend class MultiDimIteratorDataTestAccess;

    // Lock held: whether an answer for (requestNr, seqNr) with count values
    // and tupleNumbers numbers fits; if not, code 9 is stored and false
    // answered.
    bool acceptAnswer_nolock(const std::type_info& kind, int requestNr, int seqNr, std::size_t count,
                             std::size_t tupleNumbers);
    std::size_t slotOf(int seqNr) const { return static_cast<std::size_t>(seqNr % m_blockCount); }
    // Lock held, slots there: whether seqNr's slot was requested again for a
    // later sequence number (an answer for it is late and must not touch
    // the slot).
    bool isOverdue_nolock(int seqNr) const { return seqNr < m_requested - m_blockCount; }
    // Lock held: the answer for (requestNr, seqNr) was refused; a block of
    // this generation that was requested is then lost for good.
    void markLost_nolock(int requestNr, int seqNr);
    // Lock held: the current sequence number's block is in its slot.
    bool blockArrived_nolock() const;
    // Whether status is the host's refusal of a block as out of date.
    static bool isOutOfDateRefusal(const DUVE::Status& status);

    // --- guarded by the ThreadState lock -------------------------------------------------
    std::vector<DataBlockBase*> m_slots;
    int m_blockCount;
    int m_busy;
    int m_current;
    int m_dimension;
    int m_blocksAhead;
    int m_generation;
    int m_requested;
    // The first sequence number of this generation whose answer was
    // refused; INT_MAX when none was.
    int m_lost;
    // The first sequence number of this generation the host refused as out
    // of date; INT_MAX when none was.
    int m_outOfDate;
    // Set before the ring is shared, read only afterwards.
    const std::type_info* m_valueType;
};

} // namespace duzo4rar

#endif
