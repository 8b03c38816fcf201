#ifndef DUZO4RAR_TESTWORLD_H
#define DUZO4RAR_TESTWORLD_H

#include "sets/ElNr.h"
#include "session/RemoteDataType.h"
#include "testhost/MockData.h"

namespace duzo4rar {

class MockElementSpace;
class MockScalar;
class MockSession;

// The standard test world: the one fixed set of labels, sets, tuples and
// values that the self-test fixtures are written against (through the
// builders of UnitBaseTest) and that the stand-in host serves as its
// demonstration project. Every label, element number and value below is part
// of what the fixtures assert; the tables are literal and their order is
// fixed.
//
// Element numbers: a label's number is its index in its element space's
// table (index 0 is the empty label, an empty text a hole: a number without a
// label); an integer's number is its value + IntegerElNrOffset.
//
// The make* functions build a new mock over `session` that the caller owns
// until it registers it with the mock session (MockSession::addData or
// addElementSpace); none registers anything or starts a thread. Any thread.
class TestWorld {
public:
    // --- label tables: 21 labels each, one hole each (18, 13, 17) ----------
    static constexpr int LabelCount = 21;
    static const char* const S0Labels[LabelCount];
    static const char* const S1Labels[LabelCount];
    static const char* const S2Labels[LabelCount];
    // Labels per onElementNames answer of the world's element-space mocks.
    static constexpr int LabelChunk = 8;

    // --- subsets -------------------------------------------------------------
    static constexpr int SparseSize = 10;
    // "T0" of "S0" as the one-dimensional sparse world builds it (holds 19).
    static const ElNr Sparse1DT0[SparseSize];
    // "T0" of "S0", "T1" of "S1", "T2" of "S2" of the three-dimensional sparse
    // world ("T0" holds 18, the hole of "S0").
    static const ElNr Sparse3DT0[SparseSize];
    static const ElNr Sparse3DT1[SparseSize];
    static const ElNr Sparse3DT2[SparseSize];
    // Every "T" set of the dense (domain) world: 1 to 9.
    static constexpr int DomainSize = 9;
    static const ElNr DomainElements[DomainSize];
    // "U0" of "T0" and "U1" of "T1", whatever their domains hold.
    static constexpr int SubSubSize = 2;
    static const ElNr SubSubElements[SubSubSize];
    // The integer subset "SubInt" of "Integers": these values.
    static constexpr int SubIntSize = 6;
    static const int SubIntValues[SubIntSize];

    // --- data ----------------------------------------------------------------
    // The two-dimensional rows over "T0" x "T1": the tuple, the element
    // number (the element data) and integer (the integer data) of the row,
    // and its text (the string data).
    struct Row2D {
        ElNr first;
        ElNr second;
        int number;
        const char* text;
    };
    static constexpr int Rows2DCount = 42;
    static const Row2D Rows2D[Rows2DCount];
    // The row (from 0) where the integer data has IntRowTuple instead of the
    // row's own tuple (7, 8): the integer data holds (7, 9) twice.
    static constexpr int IntRowWithOtherTuple = 33;
    static const Coordinate<2> IntRowTuple;
    // The three-dimensional tuples over "T0" x "T1" x "T2"; the tuple of row
    // k (from 0) holds the double k + 1.
    static constexpr int Rows3DCount = 90;
    static const Coordinate<3> Tuples3D[Rows3DCount];
    // The single tuple of the small two-dimensional double data, and its
    // value.
    static const Coordinate<2> Single2DTuple;
    static const double Single2DValue;

    // --- mock builders -------------------------------------------------------
    // An element-space mock without call-back holding the first n labels
    // (n <= LabelCount for the tables above), answering in chunks of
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
