#ifndef DUZO4RAR_MOCKITERATOR_H
#define DUZO4RAR_MOCKITERATOR_H

#include "testhost/MockBaseData.h"
#include "testhost/MockErrorBase.h"
#include "testhost/MockValueType.h"

#include "duveSkel.h"

#include "Common/SmartPtr.h"

#include <vector>

namespace duzo4rar {

class MockBaseData;
template <int N>
class MockData;

// The test host's iterator (DUVE::IIterator), as its data mock keeps it.
// Unlike the other mocks it answers on the caller's thread: each one-way
// request is answered by a block call-back before the request returns.
class MockBaseIterator : public DUVE::IteratorSkeleton, public MockErrorBase {
public:
    MockBaseIterator();
    ~MockBaseIterator() override;

    // Called by the data mock when it closes, after setting the closed flag:
    // the iterator keeps the data mock alive and goes on answering from its
    // entries, with the closed error.
    virtual void parentClosed() = 0;
    // Called by the data mock when it goes away without having been closed:
    // the iterator no longer reads it (further blocks are empty) and closing
    // the iterator no longer reaches it.
    virtual void detachParent() = 0;
};

// Streams the entries of one MockData<N> (N = 1, 2, 3) in blocks: tuples as N
// element numbers per entry, entry after entry, and one value per entry of
// the value kind's type. The entries are read from the data mock at the time
// of each request; blocks past the end are sent empty.
//
// Every operation, and the call-back it makes, runs on the caller's thread;
// only close takes a lock (the data mock's, in removeIterator).
template <int N>
class MockIterator : public MockBaseIterator {
public:
    // parent must be a MockData<N> (any other kind streams nothing).
    MockIterator(MockBaseData* parent, DUVE::IIteratorCallBack* callBack, MockValueType kind);
    ~MockIterator() override;

    void setBlocksize(int size);

    // Restarts at the first entry; blocks are numbered from 0 and requests
    // below firstValidRequestNr are ignored. Answers the status and the
    // root's data version.
    void reset(const int& firstValidRequestNr, int& dataVersion, DUVE::Status& out) override;
    // One block of at most the block size, under the next sequence number.
    void requestNextBlock(const int& requestNr) override;
    // nrBlocks blocks numbered from 0, from the first entry not below tuple.
    void requestSearchBlocks(const int& requestNr, const int& nrBlocks, const std::vector<int>& tuple) override;
    // Closed; the data mock drops it from its iterators (which may end this
    // object's life). A closed iterator still answers from the data mock's
    // entries, with the closed error. Without a data mock only the closed
    // flag is set.
    void close() override;
    void parentClosed() override;
    void detachParent() override;

protected:
    // For iterator mocks that make blocks of their own: the sequence number
    // of the last block sent (-1 before the first), and the client's
    // call-back the iterator was opened with (may be null).
    int m_sequenceNr;
    Common::SmartPtr<DUVE::IIteratorCallBack> m_callBack;

private:
    // The entries that may be streamed: min(getCard(), tuples held).
    int entryCount() const;
    // Takes the next block from the data mock and sends it.
    void sendBlock(int requestNr, int seqNr);

    MockValueType m_valueKind;
    int m_position;
    int m_firstValidRequestNr;
    int m_blockSize;
    MockBaseData* m_parent;
    MockData<N>* m_data;
    // Held once the iterator is closed, so that it can go on answering from
    // the parent's entries. The parent no longer lists a closed iterator, so
    // this makes no cycle.
    Common::SmartPtr<MockBaseData> m_closedParent;
};

extern template class MockIterator<1>;
extern template class MockIterator<2>;
extern template class MockIterator<3>;

} // namespace duzo4rar

#endif
