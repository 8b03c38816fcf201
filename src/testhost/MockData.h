#ifndef DUZO4RAR_MOCKDATA_H
#define DUZO4RAR_MOCKDATA_H

#include "sets/ElNr.h"
#include "testhost/Coordinate.h"
#include "testhost/MockBaseData.h"
#include "testhost/MockValueType.h"

#include "Value.h"

#include <string>
#include <type_traits>
#include <vector>

namespace duzo4rar {

template <int N>
class MockIterator;

// The test host's sets and multi-dimensional identifiers of dimension N
// (1, 2 or 3). A set mock holds element numbers in `coordinates` and no values;
// a data mock holds tuples with one value each, same order. The entries must
// be ascending (every lookup is a binary search); a repeated entry is found at
// its first occurrence. The constructors keep the entries in the given order.
//
// Set contents (getSetData) and flush answers go to the call-back given by
// initData or initSetData: inline when the mock has no gate, otherwise from
// threads that wait at the gate (set contents in chunks of 8). Flushed values
// are checked and recorded (MockBaseData::flushed), not stored as entries;
// flushed set inserts are stored, deletes are not.
// Views cut by openDataView are smaller mocks holding a copy of the selected
// entries; they share this mock's data version.
template <int N>
class MockData : public MockBaseData {
public:
    // A set mock (N == 1): the n element numbers; no values, value kind
    // double, parentSetName as given (empty for a root set).
    template <int M = N, typename std::enable_if<M == 1, int>::type = 0>
    MockData(MockSession* mockSession, const char* dataName, int n, Coordinate<1>* numbers, const char* parentSet,
             bool isReadOnly, RemoteDataType type)
        : MockBaseData(type, mockSession, dataName, isReadOnly), coordinates(), values(), range(),
          valueKind(MockDouble), parentSetName(parentSet ? parentSet : ""), domainNames()
    {
        if (numbers && n > 0)
            coordinates.assign(numbers, numbers + n);
    }
    // A double-valued data mock: n tuples with their values (n may be 0 with
    // null arrays).
    MockData(RemoteDataType type, MockSession* mockSession, const char* dataName, int n, Coordinate<N>* tuples,
             double* doubles, bool isReadOnly);
    // A text-valued data mock.
    MockData(RemoteDataType type, MockSession* mockSession, const char* dataName, int n, Coordinate<N>* tuples,
             const char** texts, bool isReadOnly);
    // A mock without entries, which the fixture fills; rangeSet names the range
    // set of element values.
    MockData(RemoteDataType type, MockSession* mockSession, const char* dataName, bool isReadOnly,
             MockValueType kind, const char* rangeSet = "");
    ~MockData() override;

    // Host side.
    // Keeps the call-back; answers dimension N, the read-only flag and the
    // domain and root sets: from domainNames when it holds exactly 2N names,
    // else "T0", "T1", ... over "S0", "S1", ...
    DUVE::DataInfo initData(DUVE::IDataCallBack* dataCallBack, DUVE::Status& out) override;
    // Keeps the call-back; answers parentSetName and the read-only flag.
    DUVE::SetDataInfo initSetData(DUVE::IDataCallBack* dataCallBack, DUVE::Status& out) override;
    // An iterator mock over this mock's entries. A requested block size below
    // 5 is used as it is; a larger one is answered with 4. dataVersionOut
    // becomes the root's data version.
    DUVE::IIterator* openIterator(DUVE::IIteratorCallBack* iteratorCallBack, int& blocksize, int& dataVersionOut,
                                  DUVE::Status& out) override;
    int getCardinality(DUVE::Status& out) override;
    // Removes every entry; a non-empty mock changes (version + 1).
    void empty(DUVE::Status& out) override;
    // Sets only: the element numbers through onData (after the held answers,
    // with releaseHeldOnNextRequest).
    void getSetData(const int& requestNr) override;
    std::string getRange(DUVE::Status& out) override;
    // The stored value of the first N numbers of tuple (true), else the
    // default (false). A tuple of fewer than N numbers matches nothing.
    bool find(const std::vector<int>& tuple, DUVE::Valuerecord& value, DUVE::Status& out) override;
    // Does nothing.
    void setScalarValue(const DUVE::Valuerecord& value, DUVE::Status& out) override;
    // Sets only: inserts the numbers at their sorted places (clearFirst
    // empties the set first, and for a root set the element space's labels of
    // its old elements).
    void flushInserts(const int& requestNr, const std::vector<int>& elements, const bool& clearFirst) override;
    // Closes the mock and its iterators; a view leaves its root's views, a
    // root closes its views.
    void close() override;

    // Mock side.
    // Appends, per position, the domain set's name and then the root set's.
    void setDomainNames(const char** domainSetNames, const char** rootSetNames) override;
    // The number of values.
    int getCard() override;
    // Whether an entry has the element number in its first position.
    bool contains(int elementNumber) override;
    // Do nothing.
    virtual void setScalarValueString(const char* value, DUVE::Status& out);
    virtual void setScalarValueElement(const int& value, DUVE::Status& out);

    std::vector<Coordinate<N> > coordinates;
    std::vector<DUVE::Value> values;
    std::string range;
    MockValueType valueKind;
    std::string parentSetName;
    std::vector<std::string> domainNames;

protected:
    // Lists iterator (a new iterator mock of this mock's, answering with
    // iteratorCallBack) as openIterator does: appended to the iterators
    // under iteratorLock, the status copied out, the block size settled,
    // the data version answered, the iterator exported to the peer.
    DUVE::IIterator* adoptIterator(MockIterator<N>* iterator, int& blocksize, int& dataVersionOut, DUVE::Status& out);
    // The view of the filter: a MockData<K> for K free positions (1 to 3), a
    // scalar view for none; null for more than three, or for a filter whose
    // number of positions is neither 0 nor N.
    MockBaseData* cutView(const DUVE::Filter& filter, DUVE::IDataCallBack* viewCallBack) override;

private:
    template <int K>
    MockBaseData* cutInto(const DUVE::Filter& filter, DUVE::IDataCallBack* viewCallBack,
                          const std::vector<int>& freePositions);
    // Index of the first entry not less than key.
    size_t lowerBound(const Coordinate<N>& key) const;
};

extern template class MockData<1>;
extern template class MockData<2>;
extern template class MockData<3>;

// A set mock exactly as the set-mock constructor makes it; the caller owns it
// until it registers it.
MockData<1>* createMockSubSet(MockSession* session, const char* name, int n, Coordinate<1>* numbers,
                              const char* parentSetName, bool readOnly, RemoteDataType remoteType);
// A label root set mock (type 9, value kind set) holding, with the value 1.0
// each, the index of every non-empty label of the element-space mock of the
// same name; empty when the mock session has none.
MockData<1>* createMockRootSet(MockSession* session, const char* name, bool readOnly);

} // namespace duzo4rar

#endif
