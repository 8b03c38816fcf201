#ifndef DUZO4RAR_FLUSHALLERRORCASES_H
#define DUZO4RAR_FLUSHALLERRORCASES_H

#include "testhost/MockBaseData.h"
#include "testhost/MockValueType.h"

#include "Value.h"

#include <string>

namespace duzo4rar {

// The test host's scalar identifier, and the one-tuple view that a data
// mock's openDataView cuts for a filter without free positions. A scalar is
// written at once with setScalarValue (never flushed); every write and every
// empty changes it (data version + 1, listed as changed). It makes no
// call-back, so it never uses a gate.
//
// getCardinality, initSetData and openDataView answer without the status, so
// neither an injected nor the closed error reaches the client through them;
// initData and openIterator throw the C string "boe", since the client never
// calls them on a scalar.
class MockScalar : public MockBaseData {
public:
    // An element scalar (type 20) holding the element number; rangeSet names
    // its range set.
    MockScalar(const char* scalarName, MockSession* mockSession, int element, const char* rangeSet,
               bool isReadOnly);
    // An int (18), double (19), element (20) or text (21) scalar holding
    // initial, with the value kind of its type and no range set.
    MockScalar(RemoteDataType type, MockSession* mockSession, const char* scalarName, bool isReadOnly,
               const DUVE::Value& initial);
    // The view of parentData at the filter's elements: read-only, unnamed,
    // holding the parent's value there or the parent's default; registered
    // among the parent's views. An error of the parent does not reach it.
    MockScalar(MockBaseData* parentData, DUVE::Filter filter, MockValueType kind);
    ~MockScalar() override;

    DUVE::DataInfo initData(DUVE::IDataCallBack* dataCallBack, DUVE::Status& out) override;
    DUVE::SetDataInfo initSetData(DUVE::IDataCallBack* dataCallBack, DUVE::Status& out) override;
    // The default (answering the status), the value and the read-only flag.
    void initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& current, bool& readOnlyOut,
                    DUVE::Status& out) override;
    DUVE::IIterator* openIterator(DUVE::IIteratorCallBack* iteratorCallBack, int& blocksize, int& dataVersionOut,
                                  DUVE::Status& out) override;
    // -1, whatever the status.
    int getCardinality(DUVE::Status& out) override;
    // The scalar holds its default.
    void empty(DUVE::Status& out) override;
    void getSetData(const int& requestNr) override;
    std::string getRange(DUVE::Status& out) override;
    // The value (the tuple is ignored); true when it differs from the default.
    bool find(const std::vector<int>& tuple, DUVE::Valuerecord& current, DUVE::Status& out) override;
    // Stores the value, also when the mock carries an error or is closed.
    void setScalarValue(const DUVE::Valuerecord& newValue, DUVE::Status& out) override;
    void flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values) override;
    void flushStrings(const int& requestNr, const std::vector<int>& tuples,
                      const std::vector<std::string>& values) override;
    void flushInserts(const int& requestNr, const std::vector<int>& elements, const bool& clearFirst) override;
    void flushDeletes(const int& requestNr, const std::vector<int>& elements) override;
    // Closed; a view leaves its parent's views (and keeps its parent link).
    void close() override;

    int getCard() override;

    DUVE::Value value;
    std::string range;
    MockValueType valueKind;
};

} // namespace duzo4rar

#endif
