#ifndef DUZO4RAR_TESTWORLDTABLES_H
#define DUZO4RAR_TESTWORLDTABLES_H

#include "sets/ElNr.h"
#include "testhost/Coordinate.h"

namespace duzo4rar {

// The literal tables of the standard test world: the one fixed set of
// labels, sets, tuples and values that the self-test fixtures are written
// against (through TestWorld's builders) and that the stand-in host builds
// its demonstration project from. Every label, element number and value
// below is part of what the fixtures assert; the order is fixed.
//
// Data only: nothing here builds a mock, so the stand-in host links these
// tables without the test host.
//
// Element numbers: a label's number is its index in its element space's
// table (index 0 is the empty label, an empty text a hole: a number without a
// label); an integer's number is its value + IntegerElNrOffset.
//
// Constant after static initialisation; read from any thread.
class TestWorldTables {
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

    TestWorldTables() = delete;
};

} // namespace duzo4rar

#endif
