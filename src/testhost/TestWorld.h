#ifndef DUZO4RAR_TESTWORLD_H
#define DUZO4RAR_TESTWORLD_H

#include "session/RemoteDataType.h"
#include "testhost/MockData.h"
#include "testhost/TestWorldTables.h"

namespace duzo4rar {

class MockElementSpace;
class MockScalar;
class MockSession;

// The standard test world: the literal tables of TestWorldTables (reached
// as TestWorld::S0Labels and so on) and the builders that make the test
// host's mocks from them, which the self-test fixtures use through
// UnitBaseTest.
//
// The make* functions build a new mock over `session` that the caller owns
// until it registers it with the mock session (MockSession::addData or
// addElementSpace); none registers anything or starts a thread. Any thread.
class TestWorld : public TestWorldTables {
public:
    // --- mock builders -------------------------------------------------------
    // An element-space mock without call-back holding the first n labels
    // (n <= LabelCount for the label tables), answering in chunks of
    // LabelChunk without delay.
    static MockElementSpace* makeElementSpace(MockSession* session, const char* name, const char* const* labels, int n);
    // A set mock of remoteType holding the n element numbers as given.
    static MockData<1>* makeSubSet(MockSession* session, const char* name, const ElNr* elements, int n,
                                   const char* parentSetName, bool readOnly,
                                   RemoteDataType remoteType = RemoteLabelSubSet);
    // "SubInt"'s integers as an integer subset mock (type 11) of "Integers".
    static MockData<1>* makeIntSubSet(MockSession* session, const char* name, bool readOnly);
    // Double data (type 35), writable: Single2DTuple alone, holding
    // Single2DValue.
    static MockData<2>* makeData2D(MockSession* session, const char* name);
    // Double data (type 35): the 90 tuples of Tuples3D.
    static MockData<3>* makeData3D(MockSession* session, const char* name, bool readOnly);
    // Element data (type 36) of range set rangeSet: the 42 rows, each holding
    // its number as an element number (row 8's 0 is the empty element).
    static MockData<2>* makeElementData2D(MockSession* session, const char* name, bool readOnly,
                                          const char* rangeSet);
    // Integer data (type 34): the 42 rows with IntRowWithOtherTuple's tuple
    // replaced, each holding its number.
    static MockData<2>* makeIntData2D(MockSession* session, const char* name, bool readOnly);
    // String data (type 37): the 42 rows, each holding its text.
    static MockData<2>* makeStringData2D(MockSession* session, const char* name, bool readOnly);
    // A writable double scalar mock (type 19) holding value.
    static MockScalar* makeDoubleScalar(MockSession* session, const char* name, double value);

    TestWorld() = delete;
};

} // namespace duzo4rar

#endif
