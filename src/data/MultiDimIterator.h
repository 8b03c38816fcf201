#ifndef DUZO4RAR_MULTIDIMITERATOR_H
#define DUZO4RAR_MULTIDIMITERATOR_H

#include "data/BaseViewIterator.h"
#include "data/DataBlock.h"
#include "data/MultiDimIteratorCallBack.h"
#include "data/MultiDimIteratorData.h"
#include "session/GuardedCall.h"
#include "sets/ElNr.h"

#include "Common/SmartPtr.h"
#include "duveIds.h"

#include <log4cxx/logger.h>

#include <string>
#include <vector>

namespace duzo4rar {

class BaseSet;
class Filter;
class InternTuple;
class MultiDimView;
class Tuple;

// The block-fed value iterator of a multi-dimensional view: it walks the
// view's tuples (its free positions) in the host's order, reading blocks the
// host sends ahead into its ring (MultiDimIteratorData), and searches for
// the first tuple at or after a key (lowerBound), first in the blocks
// already there, else by asking the host. The value classes (DoubleIterator,
// IntIterator, ...) add the access to their kind of value; here every value
// operation is the cast error.
//
// States: running; out of date (a write of the identifier went out, a
// change report named a newer data version, or the host refused the next
// block because the identifier's data changed since the iterator began, by
// any session: next and value access fail with code 5 until reset or a
// search, which resets first); at end (next met the empty block: a further
// next fails with code 4). So an iteration reads one version of the data,
// whoever writes meanwhile.
//
// Positions: after next() or a search answered false, or failed after
// asking the ring for blocks, the iterator stands on no block (its old slot
// may be refilled by then): value and tuple access report "Not currently on
// a position." (code 4), as before the first next(). References handed out
// stay valid until the iterator moves (next, reset, lowerBound) or closes;
// after a handled failure they refer to a neutral value.
//
// Ownership: made by MultiDimView::createIter, listed by its view, which
// deletes it (its close(), the view's close, the session's). Holds one
// internal reference of each domain set, the host iterator and its served
// call-back object, and shares the ring with the latter. The destructor
// deactivates the call-back object, terminates the ring (waiting for a copy
// in progress) and gives everything back, in this order.
//
// Failures: every public operation hands its messages ("<identifier>: ...")
// to the ring's error handler and returns false, null or nothing.
//
// Threads: the application's thread only; the iterator takes no lock of its
// own. Blocks arrive on TULK's threads into the ring, which hands a block to
// the iterator only once it is complete.
class MultiDimIterator : public BaseViewIterator {
public:
    enum IteratorStatus { Running = 0, OutOfDate = 1, AtEnd = 2 };

    // dimension free positions of view (or of filter, whose copy the
    // iterator keeps: a null filter takes the view's own). callBack is the
    // session's call-back slot.
    MultiDimIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack, Filter* filter);
    ~MultiDimIterator() override;

    // varnu::IIterator
    // Sends the host iterator's close and leaves the view, which deletes the
    // iterator.
    void close() override;
    // Whether every element of tuple (the library's, of the iterator's
    // dimension: code 4 otherwise) is in the domain set of its position,
    // the host's present contents asked where the kept ones lack it
    // (BaseSet::inSetOnHost); false on any failure of the sets. The own
    // tuple (tuple()) is valid while it holds the tuple of a block.
    bool tupleValid(const varnu::ITuple* tuple) override;
    // The identifier's writes are flushed and awaited, a new generation
    // starts and the host iterator is reset to it; running again.
    void reset() override;
    bool next() override;
    int getDimension() override;
    // A new registered tuple over the domain sets, owned by the caller.
    varnu::ITuple* createTuple() override;
    // tuple (the library's, of the iterator's dimension) takes the current
    // tuple.
    void getTuple(varnu::ITuple* tuple) override;
    // The iterator's own tuple, brought up to the current tuple; not to be
    // closed.
    const varnu::ITuple* tuple() const override;
    const double& asDouble() override;
    const int& asInt() override;
    const varnu::IElement* asElement() override;
    const std::string& asString() override;
    const char* asCString() override;
    varnu::IElement* createElementValue() override;
    void getValue(double& value) override;
    void getValue(int& value) override;
    void getValue(varnu::IElement* value) override;
    void getValue(std::string& value) override;

    // BaseViewIterator
    void parentClosed(bool sessionGoingAway) override;
    void setOutOfDate(int dataVersion) override;

    // The first tuple at or after tuple (the library's, of this session and
    // the iterator's dimension, every position holding an element) or the
    // varnu::Tuple's integers and labels (through the own tuple); code 4
    // "Invalid tuple." for a position without an element or an unset entry;
    // false at the end or on failure. Not part of varnu::IIterator.
    virtual bool lowerBound(const varnu::ITuple* tuple);
    virtual bool lowerBound(const varnu::Tuple& tuple);
    // The opening's last step (MultiDimView::createIter): the host iterator
    // and the activated call-back object (one reference each), the ring's
    // size, the host's data version.
    virtual void init(DUVE::IIterator* remote, MultiDimIteratorCallBack* callBack, int blockCount, int blocksAhead,
                      int dataVersion);

    MultiDimIteratorData* getIteratorData() const { return m_ring.get(); }
    // The view's name.
    const char* getName() const;
    IteratorStatus getStatus() const { return m_status; }

protected:
    // The current value of a value class's kind: code 4 without a current
    // block, code 5 while out of date, the host's refusal for an entry whose
    // value it withheld. The ring only stores blocks of the kind the value
    // class announced (MultiDimIteratorData::expectValues).
    template <class T>
    const T& currentValue() const
    {
        // Inline and one test while on a position: the values are read once
        // per tuple.
        if (__builtin_expect(m_values != nullptr, 1))
            return static_cast<const T*>(m_values)[m_position];
        onValue();
        return *static_cast<const DataBlock<T>*>(m_block)->getValue(m_position);
    }
    // The value classes' access: currentValue, or neutral after a handled
    // failure; getValue's copy, out unchanged after a handled failure.
    template <class T>
    const T& guardedValue(const T& neutral)
    {
        return *guardedCall(*m_ring, &neutral, [this] { return &currentValue<T>(); });
    }
    // The per-tuple value calls' access: the current value inline on one
    // test while on a position, else guardedValue out of line (so that the
    // inline path saves no registers for the handler).
    template <class T>
    const T& fastValue(const T& neutral)
    {
        if (__builtin_expect(m_values != nullptr, 1))
            return static_cast<const T*>(m_values)[m_position];
        return checkedValue(neutral);
    }
    template <class T>
    __attribute__((noinline)) const T& checkedValue(const T& neutral)
    {
        return guardedValue(neutral);
    }
    template <class T>
    void copyValue(T& out)
    {
        guardedCall(*m_ring, [&] { out = currentValue<T>(); });
    }
    // The checks of value and tuple access (see currentValue).
    void onPosition() const;
    // Code 5 "The text at <tuple> cannot be carried by the session's
    // character encoding <encoding>." when the value the iterator stands on
    // is a text that did not come for that reason (texts only).
    void requireCarried() const;
    // onPosition, then the refusal of a value the host withheld.
    void onValue() const;
    // TRACE "<name><what>" on logger, out of line: the calls made once per
    // tuple test the level inline and keep the message's code off their
    // path. Call only when TRACE is enabled for logger.
    void trace(const log4cxx::LoggerPtr& logger, const char* what) const;
    const std::string& logName() const;
    // Code 5 (MultiDimView::notInDomainText) for the first position of
    // tuple over another root set than its domain set: its number would
    // name another element, or none.
    void requireDomainRoots(const Tuple& tuple) const;
    // Application tuples: the library's, of this session, of exactly the
    // iterator's dimension (code 4 otherwise).
    const Tuple& requireTuple(const varnu::ITuple* tuple) const;

    MultiDimView* m_view;
    Common::SmartPtr<MultiDimIteratorData> m_ring;

private:
    friend class MultiDimIteratorTestAccess;

    // requestNextBlock for each block PrepareBlocks(includeNext) answers.
    void requestBlocks(bool includeNext);
    // next() past the block in hand (or without one): its checks, the wait
    // for the next block, the end. Out of line, so that the step within a
    // block stays a few instructions.
    bool nextBlock();
    // reset() without the catch.
    void resetSequence();
    // The search of lowerBound on the key.
    bool search();
    // Whether every position of the own tuple holds a number the host gave.
    bool ownTupleHoldsElements() const;
    // The host's search: a new generation, blocks from the key.
    bool searchOnHost();
    // Takes block (non-empty) as the current one at position.
    bool standOn(DataBlockBase* block, int position);
    void setRunning();
    // Every change of the block in hand and of the status goes through
    // these two, which keep m_last and m_values in step.
    void hold(DataBlockBase* block);
    void setStatus(IteratorStatus status);
    // The wait for one block: the session time-out.
    const Common::TimeDelta& getSessionTimeout() const;
    // The ring's next block (newBlock); a block the host refused as out of
    // date makes the iterator out of date before the failure goes on.
    DataBlockBase* awaitBlock();

    Common::SmartPtr<DUVE::IIterator> m_remote;
    Common::SmartPtr<MultiDimIteratorCallBack> m_callBack;
    std::vector<Common::SmartPtr<BaseSet> > m_domainSets;
    IteratorStatus m_status;
    int m_dimension;
    int m_dataVersion;
    Filter* m_filter;
    std::vector<ElNr> m_key;
    int m_position;
    DataBlockBase* m_block;
    // What the per-tuple calls test, derived from m_block and m_status
    // (hold, setStatus): m_last is the last position of the block in hand
    // while running on one, else -1, so that next() steps within a block on
    // one comparison; m_values the block's values while a value may be read
    // (a block in hand, not out of date, its value not withheld), else null.
    int m_last;
    const void* m_values;
    mutable InternTuple* m_tuple;
};

} // namespace duzo4rar

#endif
