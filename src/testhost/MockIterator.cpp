/*
 * Streams a data mock's entries to the client's call-back in numbered blocks. The shared state is
 * m_position, the index of the last entry sent: reset and requestSearchBlocks place it, and
 * sendBlock moves it on, so a following requestNextBlock continues where the last block ended.
 * m_firstValidRequestNr filters out requests that a reset or search has overtaken.
 */
#include "testhost/MockIterator.h"

#include "testhost/MockData.h"

#include <algorithm>
#include <climits>
#include <string>

namespace duzo4rar {

namespace {

// Only the value kinds double, int, element and string are streamed.
bool streamsValues(MockValueType kind)
{
    // A range test, so the four kinds must stay next to each other in the enum, with MockDouble
    // first and MockString last.
    const int value = kind;
    return value >= MockDouble && value <= MockString;
}

} // namespace

MockBaseIterator::MockBaseIterator() {}

MockBaseIterator::~MockBaseIterator() {}

// The cast gives null for a parent of another dimension; entryCount then answers 0 and every block
// is empty.
template <int N>
MockIterator<N>::MockIterator(MockBaseData* parent, DUVE::IIteratorCallBack* callBack, MockValueType kind)
    : m_sequenceNr(-1), m_callBack(callBack), m_valueKind(kind), m_position(-1), m_firstValidRequestNr(0),
      m_blockSize(4), m_parent(parent), m_data(dynamic_cast<MockData<N>*>(parent))
{
}

template <int N>
MockIterator<N>::~MockIterator()
{
}

template <int N>
void MockIterator<N>::setBlocksize(int size)
{
    m_blockSize = size;
}

template <int N>
void MockIterator<N>::reset(const int& firstValidRequestNr, int& dataVersion, DUVE::Status& out)
{
    // One before the first entry, since sendBlock steps forward before it reads.
    m_position = -1;
    m_sequenceNr = -1;
    m_firstValidRequestNr = firstValidRequestNr;
    copyStatus(out);
    if (m_parent)
        dataVersion = *m_parent->dataVersion();
}

template <int N>
void MockIterator<N>::requestNextBlock(const int& requestNr)
{
    // Answers to requests from before the last reset or search are never
    // sent; sets stream no values.
    if (requestNr < m_firstValidRequestNr)
        return;
    if (!streamsValues(m_valueKind))
        return;
    ++m_sequenceNr;
    sendBlock(requestNr, m_sequenceNr);
}

template <int N>
void MockIterator<N>::requestSearchBlocks(const int& requestNr, const int& nrBlocks, const std::vector<int>& tuple)
{
    if (requestNr < m_firstValidRequestNr)
        return;
    // The search's own number stays valid, because only smaller ones are refused.
    m_firstValidRequestNr = requestNr;

    // Missing positions of a short tuple search from the lowest number.
    Coordinate<N> key;
    // For N = 3, the tuple {5} becomes the key 5, INT_MIN, INT_MIN; numbers beyond the first N are
    // ignored.
    for (int p = 0; p < N; ++p)
        key.elements[p] = static_cast<size_t>(p) < tuple.size() ? tuple[p] : INT_MIN;
    const int count = entryCount();
    int index = 0;
    if (count > 0)
        index = static_cast<int>(std::lower_bound(m_data->coordinates.begin(), m_data->coordinates.begin() + count,
                                                  key) -
                                 m_data->coordinates.begin());
    // If the entry found has index 3, the position becomes 2 and the next block starts at 3. When
    // every entry is below the key, the position is the last entry and the blocks come out empty.
    m_position = index - 1;

    if (!streamsValues(m_valueKind))
        return;
    m_sequenceNr = 0;
    // Without blocks the search only moves the position; the next requestNextBlock then sends
    // block 0 from there.
    if (nrBlocks < 1) {
        m_sequenceNr = -1;
        return;
    }
    for (int b = 0; b < nrBlocks; ++b) {
        m_sequenceNr = b;
        sendBlock(requestNr, b);
    }
}

template <int N>
void MockIterator<N>::close()
{
    closed = true;
    if (!m_parent)
        return;
    // Kept from now on; and held on this stack across removeIterator, which
    // may release the last reference to this iterator: nothing of this object
    // is touched after it.
    Common::SmartPtr<MockBaseData> parent(m_parent);
    m_closedParent = parent;
    parent->removeIterator(this);
}

template <int N>
void MockIterator<N>::parentClosed()
{
    m_closedParent = m_parent;
}

template <int N>
void MockIterator<N>::detachParent()
{
    m_parent = nullptr;
    m_data = nullptr;
    m_closedParent = nullptr;
}

// The smaller of the two counts keeps m_position a valid index into both coordinates and values; a
// mock holding tuples but no values yields 0.
template <int N>
int MockIterator<N>::entryCount() const
{
    if (!m_data)
        return 0;
    return std::min(m_data->getCard(), static_cast<int>(m_data->coordinates.size()));
}

template <int N>
void MockIterator<N>::sendBlock(int requestNr, int seqNr)
{
    // Done before counting, so the count and the entries read below both reflect the state after
    // the update.
    if (m_parent)
        m_parent->updateFromMain();
    std::vector<int> tuples;
    std::vector<double> doubles;
    std::vector<int> ints;
    std::vector<std::string> texts;
    const int count = entryCount();
    // With 6 entries and a block size of 4, the blocks hold 4, then 2, then no entries, and the
    // position stays at 5.
    for (int taken = 0; taken < m_blockSize && m_position + 1 < count; ++taken) {
        ++m_position;
        const Coordinate<N>& entry = m_data->coordinates[m_position];
        tuples.insert(tuples.end(), entry.elements, entry.elements + N);
        const DUVE::Value& value = m_data->values[m_position];
        switch (m_valueKind) {
        case MockDouble:
            doubles.push_back(value.dval);
            break;
        case MockInt:
        case MockElement:
            ints.push_back(value.ival);
            break;
        default:
            texts.push_back(value.sval);
            break;
        }
    }
    if (closed)
        addClosedError(status);
    // Checked only here, so the position has advanced even when nobody receives the block.
    if (!m_callBack)
        return;
    switch (m_valueKind) {
    case MockDouble:
        m_callBack->onDoubleData(requestNr, seqNr, tuples, doubles, status);
        break;
    case MockInt:
    case MockElement:
        m_callBack->onIntData(requestNr, seqNr, tuples, ints, status);
        break;
    default:
        m_callBack->onStringData(requestNr, seqNr, tuples, texts, status);
        break;
    }
}

// The member bodies are visible in this file only, so a further dimension needs its own line here
// to link.
template class MockIterator<1>;
template class MockIterator<2>;
template class MockIterator<3>;

} // namespace duzo4rar
