/*
 * Holds a simulated identifier's entries as parallel lists, tuples in coordinates and values in
 * values, and answers the client's reads, set requests, inserts and view requests from them.
 * Lookups are binary searches, so the tuples have to stay in ascending order: the constructors
 * keep the order they are given, and flushInserts inserts at the sorted place. A view is a
 * filtered copy with fewer positions, linked to its source for the version counter and for
 * closing. Requests for set contents are answered at once or in chunks through gated threads,
 * while closing works from the iterators down to the views.
 */
#include "testhost/MockData.h"

#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockIterator.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include <algorithm>
#include <string>

namespace duzo4rar {

namespace {

// Set contents go out in chunks of this many element numbers when the mock
// answers from threads.
const size_t kSetDataChunk = 8;

} // namespace

template <int N>
MockData<N>::MockData(RemoteDataType type, MockSession* mockSession, const char* dataName, int n,
                      Coordinate<N>* tuples, double* doubles, bool isReadOnly)
    : MockBaseData(type, mockSession, dataName, isReadOnly), coordinates(), values(), range(),
      valueKind(MockDouble), parentSetName(), domainNames()
{
    // The entries are taken in the order given and not sorted here, so the caller must pass them
    // ascending for find and contains to work.
    for (int i = 0; i < n; ++i) {
        coordinates.push_back(tuples[i]);
        values.push_back(DUVE::Value(doubles[i]));
    }
}

template <int N>
MockData<N>::MockData(RemoteDataType type, MockSession* mockSession, const char* dataName, int n,
                      Coordinate<N>* tuples, const char** texts, bool isReadOnly)
    : MockBaseData(type, mockSession, dataName, isReadOnly), coordinates(), values(), range(),
      valueKind(MockString), parentSetName(), domainNames()
{
    // As with the numeric constructor, the texts must match the tuples index by index, and the
    // tuples must be in ascending order.
    for (int i = 0; i < n; ++i) {
        coordinates.push_back(tuples[i]);
        values.push_back(DUVE::Value(texts[i]));
    }
}

template <int N>
MockData<N>::MockData(RemoteDataType type, MockSession* mockSession, const char* dataName, bool isReadOnly,
                      MockValueType kind, const char* rangeSet)
    : MockBaseData(type, mockSession, dataName, isReadOnly), coordinates(), values(),
      range(rangeSet ? rangeSet : ""), valueKind(kind), parentSetName(), domainNames()
{
}

template <int N>
MockData<N>::~MockData()
{
}

template <int N>
DUVE::DataInfo MockData<N>::initData(DUVE::IDataCallBack* dataCallBack, DUVE::Status& out)
{
    callBack = dataCallBack;
    DUVE::DataInfo info;
    info.Dimension = N;
    info.ReadOnly = readOnly;
    // One setDomainNames call leaves 2 * N names, alternating domain and root. Otherwise names are
    // made up from the position: for N = 2 the roots are S0 and S1 and the domains T0 and T1.
    if (domainNames.size() == 2 * static_cast<size_t>(N)) {
        for (int i = 0; i < N; ++i) {
            info.DomainSets.push_back(domainNames[2 * i]);
            info.RootSets.push_back(domainNames[2 * i + 1]);
        }
    } else {
        for (int i = 0; i < N; ++i) {
            info.RootSets.push_back("S" + std::to_string(i));
            info.DomainSets.push_back("T" + std::to_string(i));
        }
    }
    copyStatus(out);
    return info;
}

template <int N>
DUVE::SetDataInfo MockData<N>::initSetData(DUVE::IDataCallBack* dataCallBack, DUVE::Status& out)
{
    // Later answers of getSetData and endFlush go to this call-back, so a client that wants them
    // has to initialise the mock before sending requests.
    callBack = dataCallBack;
    DUVE::SetDataInfo info;
    info.ParentSet = parentSetName;
    info.ReadOnly = readOnly;
    copyStatus(out);
    return info;
}

template <int N>
DUVE::IIterator* MockData<N>::openIterator(DUVE::IIteratorCallBack* iteratorCallBack, int& blocksize,
                                           int& dataVersionOut, DUVE::Status& out)
{
    return adoptIterator(new MockIterator<N>(this, iteratorCallBack, valueKind), blocksize, dataVersionOut, out);
}

template <int N>
DUVE::IIterator* MockData<N>::adoptIterator(MockIterator<N>* iterator, int& blocksize, int& dataVersionOut,
                                            DUVE::Status& out)
{
    {
        Common::ScopedLock guard(iteratorLock);
        // The list's counted reference keeps the iterator alive while the client works with the
        // plain pointer returned below.
        iterators.push_back(iterator);
    }
    copyStatus(out);
    // A request for 3 is passed on to the iterator and stays 3. A request for 100 leaves the
    // iterator's own setting alone and is reported back to the client as 4.
    if (blocksize < 5)
        iterator->setBlocksize(blocksize);
    else
        blocksize = 4;
    // For a view this is the root's version, so the client can compare versions taken from
    // different views of one mock.
    dataVersionOut = *dataVersion();
    activateForPeer(iterator);
    return iterator;
}

template <int N>
int MockData<N>::getCardinality(DUVE::Status& out)
{
    copyStatus(out);
    return static_cast<int>(coordinates.size());
}

template <int N>
void MockData<N>::empty(DUVE::Status& out)
{
    copyStatus(out);
    // Emptying a mock that has no entries is no change: the version stays and the session lists
    // nothing.
    if (coordinates.empty())
        return;
    coordinates.clear();
    values.clear();
    setChanged();
}

template <int N>
void MockData<N>::getSetData(const int& requestNr)
{
    // Only one-dimensional mocks stand for sets; with more positions the request is neither
    // counted nor answered.
    if constexpr (N == 1) {
        ++setDataRequests;
        if (releaseHeldOnNextRequest) {
            releaseHeldOnNextRequest = false;
            // The gate has to open before the join below, or the threads held there could not end.
            if (gate)
                gate->activate();
            waitForThreadsToStop();
        }
        std::vector<int> numbers;
        numbers.reserve(coordinates.size());
        for (const Coordinate<1>& c : coordinates)
            numbers.push_back(c.elements[0]);
        // Without a gate the whole set goes out as one chunk starting at index 0, before this call
        // returns.
        if (!gate) {
            if (closed)
                addClosedError(status);
            if (callBack)
                callBack->onData(requestNr, static_cast<int>(numbers.size()), 0, numbers, status);
            return;
        }
        // An empty set is one chunk, of no numbers.
        const int total = static_cast<int>(numbers.size());
        size_t first = 0;
        do {
            if (closed)
                addClosedError(status);
            // Twenty numbers give three chunks, starting at 0, 8 and 16 and holding 8, 8 and 4
            // numbers, each sent with the total of 20. The minimum cuts the last chunk short.
            const size_t end = std::min(first + kSetDataChunk, numbers.size());
            // Each thread gets its own copy of its numbers, so later inserts do not alter an
            // answer waiting at the gate. The threads may deliver in any order, and the first
            // index tells the client where a chunk belongs.
            startThread(new MockDataThreadOnData(*gate, status, requestNr, callBack.get(), total,
                                                 static_cast<int>(first),
                                                 std::vector<int>(numbers.begin() + first, numbers.begin() + end)));
            first = end;
        } while (first < numbers.size());
    } else {
        (void)requestNr;
    }
}

template <int N>
std::string MockData<N>::getRange(DUVE::Status& out)
{
    copyStatus(out);
    return range;
}

template <int N>
bool MockData<N>::find(const std::vector<int>& tuple, DUVE::Valuerecord& value, DUVE::Status& out)
{
    copyStatus(out);
    // A tuple that is too short counts as not found; numbers beyond the first N are ignored.
    if (tuple.size() >= static_cast<size_t>(N)) {
        Coordinate<N> key;
        for (int p = 0; p < N; ++p)
            key.elements[p] = tuple[p];
        const size_t index = lowerBound(key);
        // lowerBound gives the first entry not below the key, which may be the end or a larger
        // tuple, so both the range and equality are tested before the value is read.
        if (index < coordinates.size() && coordinates[index] == key && index < values.size()) {
            const DUVE::Value& stored = values[index];
            value.type = stored.type;
            value.dval = stored.dval;
            value.ival = stored.ival;
            value.sval = stored.sval;
            return true;
        }
    }
    // A miss still fills the whole record with the typed default; the return value alone tells it
    // from a stored zero.
    getDefault(out, value);
    return false;
}

template <int N>
void MockData<N>::setScalarValue(const DUVE::Valuerecord&, DUVE::Status&)
{
}

template <int N>
void MockData<N>::flushInserts(const int& requestNr, const std::vector<int>& elements, const bool& clearFirst)
{
    if constexpr (N == 1) {
        // Checked before anything is cleared, so a flush with a negative number throws and leaves
        // the set and its labels as they were.
        checkNoTempElNr(elements);
        if (clearFirst) {
            // A root set's cleared elements leave its label table too.
            MockElementSpace* elementSpace =
                parentSetName.empty() && session ? session->getMockES(name.c_str()) : nullptr;
            if (elementSpace) {
                for (const Coordinate<1>& c : coordinates) {
                    const ElNr number = c.elements[0];
                    // The label table is indexed by element number; numbers outside it are
                    // skipped. This has to run before the coordinates are cleared, since they name
                    // the labels to remove.
                    if (number >= 0 && static_cast<size_t>(number) < elementSpace->labels.size())
                        elementSpace->labels[number].clear();
                }
            }
            coordinates.clear();
        }
        for (int element : elements) {
            Coordinate<1> key = {{element}};
            const size_t index = lowerBound(key);
            // Inserting 3 into 2, 5 finds index 1 and gives 2, 3, 5. Inserting 5 again finds it
            // present and adds nothing, so the list stays sorted and free of new duplicates.
            if (index == coordinates.size() || coordinates[index] != key)
                coordinates.insert(coordinates.begin() + index, key);
        }
        endFlush(requestNr);
    } else {
        (void)requestNr;
        (void)elements;
        (void)clearFirst;
    }
}

template <int N>
void MockData<N>::close()
{
    // The iterators are detached first, for views and roots alike, before any reference to this
    // mock can be released.
    closeIterators();
    closed = true;
    if (parent) {
        // Cleared first: unregister may release the last reference to this
        // view.
        MockBaseData* cutFrom = parent;
        parent = nullptr;
        cutFrom->unregister(this);
        // After unregister this object may no longer exist, so nothing of it may be used past this
        // point.
        return;
    }
    // Declared outside the locked block so that the views' references are dropped after childLock
    // has been released.
    std::vector<Common::SmartPtr<MockBaseData> > closedViews;
    {
        Common::ScopedLock guard(childLock);
        for (auto& child : children) {
            // Without a parent the child takes only its own locks.
            child->parent = nullptr;
            child->close();
        }
        closedViews.swap(children);
    }
}

template <int N>
void MockData<N>::setDomainNames(const char** domainSetNames, const char** rootSetNames)
{
    for (int i = 0; i < N; ++i) {
        domainNames.push_back(domainSetNames[i]);
        domainNames.push_back(rootSetNames[i]);
    }
}

template <int N>
int MockData<N>::getCard()
{
    return static_cast<int>(values.size());
}

template <int N>
bool MockData<N>::contains(int elementNumber)
{
    // The search looks at the first position alone, which suits a set mock: with elements 2, 5 and
    // 9, the number 5 is found, while 6 stops at 9 and fails the comparison.
    auto it = std::lower_bound(coordinates.begin(), coordinates.end(), elementNumber,
                               [](const Coordinate<N>& c, int number) { return c.elements[0] < number; });
    return it != coordinates.end() && it->elements[0] == elementNumber;
}

template <int N>
void MockData<N>::setScalarValueString(const char*, DUVE::Status&)
{
}

template <int N>
void MockData<N>::setScalarValueElement(const int&, DUVE::Status&)
{
}

template <int N>
MockBaseData* MockData<N>::cutView(const DUVE::Filter& filter, DUVE::IDataCallBack* viewCallBack)
{
    // A filter without elements asks for the scalar case, as does one that fixes every position
    // further down.
    if (filter.elements.empty())
        return new MockScalar(this, filter, valueKind);
    if (filter.elements.size() != static_cast<size_t>(N))
        return nullptr;
    std::vector<int> freePositions;
    for (int p = 0; p < N; ++p) {
        if (filter.elements[p] == FreeElementNr)
            freePositions.push_back(p);
    }
    // For N = 3 a filter that fixes position 0 and leaves the others free gives positions 1 and 2,
    // and so a two-dimensional view. There are at most N free positions, so a view is not given
    // more positions than its source.
    switch (freePositions.size()) {
    case 0:
        return new MockScalar(this, filter, valueKind);
    case 1:
        return cutInto<1>(filter, viewCallBack, freePositions);
    case 2:
        return cutInto<2>(filter, viewCallBack, freePositions);
    case 3:
        return cutInto<3>(filter, viewCallBack, freePositions);
    default:
        return nullptr;
    }
}

template <int N>
template <int K>
MockBaseData* MockData<N>::cutInto(const DUVE::Filter& filter, DUVE::IDataCallBack* viewCallBack,
                                   const std::vector<int>& freePositions)
{
    MockData<K>* view = new MockData<K>(remoteType, session, "", true, valueKind);
    view->callBack = viewCallBack;
    // The link back is a plain pointer while the source's list holds a counted reference, so the
    // two do not keep each other alive.
    view->parent = this;
    doregister(view);

    // A free position may be restricted to the elements of a set mock; an
    // empty or unknown name restricts nothing.
    MockBaseData* restricting[N] = {};
    for (int p : freePositions) {
        if (session && static_cast<size_t>(p) < filter.domains.size() && !filter.domains[p].empty())
            restricting[p] = session->getMockData(filter.domains[p].c_str());
    }

    // The view is a copy taken now: entries added to the source later do not appear in it. The
    // source's order is kept.
    for (size_t i = 0; i < coordinates.size(); ++i) {
        const Coordinate<N>& entry = coordinates[i];
        bool accepted = true;
        for (int p = 0; p < N && accepted; ++p) {
            // With position 0 fixed to 4 and position 1 free, the entries (4,1), (4,3), (5,1) give
            // 1 and 3. If the free position is restricted to a set holding just 3, only 3 remains.
            if (filter.elements[p] != FreeElementNr)
                accepted = entry.elements[p] == filter.elements[p];
            else if (restricting[p])
                accepted = restricting[p]->contains(entry.elements[p]);
        }
        if (!accepted)
            continue;
        Coordinate<K> selected;
        for (int j = 0; j < K; ++j)
            selected.elements[j] = entry.elements[freePositions[j]];
        view->coordinates.push_back(selected);
        // A source can hold tuples without values, so the value is copied only where one exists.
        if (i < values.size())
            view->values.push_back(values[i]);
    }
    return view;
}

template <int N>
size_t MockData<N>::lowerBound(const Coordinate<N>& key) const
{
    // If every entry is below the key the result is the size of the list, which is a valid place
    // to insert but not to read.
    return static_cast<size_t>(std::lower_bound(coordinates.begin(), coordinates.end(), key) - coordinates.begin());
}

// The members are defined here rather than in the header, so these lines provide the dimensions
// other code can link against. They also cover each dimension cutView can create.
template class MockData<1>;
template class MockData<2>;
template class MockData<3>;

MockData<1>* createMockSubSet(MockSession* session, const char* name, int n, Coordinate<1>* numbers,
                              const char* parentSetName, bool readOnly, RemoteDataType remoteType)
{
    return new MockData<1>(session, name, n, numbers, parentSetName, readOnly, remoteType);
}

MockData<1>* createMockRootSet(MockSession* session, const char* name, bool readOnly)
{
    MockData<1>* mock = new MockData<1>(RemoteLabelRootSet, session, name, readOnly, MockSet);
    MockElementSpace* elementSpace = session ? session->getMockES(name) : nullptr;
    if (elementSpace) {
        for (size_t i = 0; i < elementSpace->labels.size(); ++i) {
            // A label's index is its element number and an empty label is a gap: with labels at 0
            // and 2 but none at 1, the set gets 0 and 2. Counting upwards yields the ascending
            // order the searches need.
            if (!elementSpace->labels[i].empty()) {
                Coordinate<1> number = {{static_cast<ElNr>(i)}};
                mock->coordinates.push_back(number);
                // Each element gets a value so that getCard, which counts values, agrees with the
                // number of elements at the start.
                mock->values.push_back(DUVE::Value(1.0));
            }
        }
    }
    return mock;
}

} // namespace duzo4rar
