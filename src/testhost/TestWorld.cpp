/*
 * Turns the constant tables into mocks, one builder for each kind of data. The data builders fill
 * two parallel lists, coordinates and values, or pass such lists to the constructor; entry k of
 * one belongs to entry k of the other, so both must grow together. Each builder returns a new
 * object and keeps no state, so two calls give independent mocks.
 */
#include "testhost/TestWorld.h"

#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockElementSpace.h"

#include "Value.h"

#include <vector>

namespace duzo4rar {

namespace {

Coordinate<2> tupleOf(const TestWorld::Row2D& row)
{
    return Coordinate<2>{{row.first, row.second}};
}

} // namespace

MockElementSpace* TestWorld::makeElementSpace(MockSession* session, const char* name, const char* const* labels,
                                              int n)
{
    // The mock copies the labels; its constructor takes them unqualified.
    std::vector<const char*> copy(labels, labels + n);
    return new MockElementSpace(nullptr, session, name, n, copy.data(), LabelChunk, 0);
}

MockData<1>* TestWorld::makeSubSet(MockSession* session, const char* name, const ElNr* elements, int n,
                                   const char* parentSetName, bool readOnly, RemoteDataType remoteType)
{
    std::vector<Coordinate<1> > numbers;
    // Each element number becomes a one-dimensional coordinate, in the order given; duplicates are
    // neither removed nor reported.
    for (int i = 0; i < n; ++i)
        numbers.push_back(Coordinate<1>{{elements[i]}});
    return createMockSubSet(session, name, n, numbers.data(), parentSetName, readOnly, remoteType);
}

MockData<1>* TestWorld::makeIntSubSet(MockSession* session, const char* name, bool readOnly)
{
    ElNr numbers[SubIntSize];
    for (int i = 0; i < SubIntSize; ++i)
        numbers[i] = SubIntValues[i] + IntegerElNrOffset;
    return makeSubSet(session, name, numbers, SubIntSize, "Integers", readOnly, RemoteIntegerSubSet);
}

MockData<2>* TestWorld::makeData2D(MockSession* session, const char* name)
{
    MockData<2>* mock = new MockData<2>(RemoteDoubleMultiDim, session, name, false, MockDouble);
    mock->coordinates.push_back(Single2DTuple);
    mock->values.push_back(DUVE::Value(Single2DValue));
    return mock;
}

MockData<3>* TestWorld::makeData3D(MockSession* session, const char* name, bool readOnly)
{
    MockData<3>* mock = new MockData<3>(RemoteDoubleMultiDim, session, name, readOnly, MockDouble);
    for (int row = 0; row < Rows3DCount; ++row) {
        mock->coordinates.push_back(Tuples3D[row]);
        // The value is the row counted from 1: index 0 holds 1.0 and index 89 holds 90.0, so a
        // value identifies its tuple.
        mock->values.push_back(DUVE::Value(row + 1.0));
    }
    return mock;
}

MockData<2>* TestWorld::makeElementData2D(MockSession* session, const char* name, bool readOnly,
                                          const char* rangeSet)
{
    MockData<2>* mock = new MockData<2>(RemoteElementMultiDim, session, name, readOnly, MockElement, rangeSet);
    for (const Row2D& row : Rows2D) {
        mock->coordinates.push_back(tupleOf(row));
        mock->values.push_back(DUVE::Value());
        // The number goes into the element member because the mock was made with MockElement;
        // makeIntData2D fills the int member to match MockInt.
        mock->values.back().setElement(row.number);
    }
    return mock;
}

MockData<2>* TestWorld::makeIntData2D(MockSession* session, const char* name, bool readOnly)
{
    MockData<2>* mock = new MockData<2>(RemoteIntMultiDim, session, name, readOnly, MockInt);
    for (int r = 0; r < Rows2DCount; ++r) {
        // Row 33 gets (7, 9) with its own number 4, and row 34 has (7, 9) with number 3, so the
        // same tuple arrives twice in succession with different values.
        mock->coordinates.push_back(r == IntRowWithOtherTuple ? IntRowTuple : tupleOf(Rows2D[r]));
        mock->values.push_back(DUVE::Value());
        mock->values.back().setInt(Rows2D[r].number);
    }
    return mock;
}

MockData<2>* TestWorld::makeStringData2D(MockSession* session, const char* name, bool readOnly)
{
    std::vector<Coordinate<2> > tuples;
    std::vector<const char*> texts;
    for (const Row2D& row : Rows2D) {
        tuples.push_back(tupleOf(row));
        texts.push_back(row.text);
    }
    // The two vectors end with this function, but the characters that texts points to are literals
    // of Rows2D and last for the whole run.
    return new MockData<2>(RemoteStringMultiDim, session, name, Rows2DCount, tuples.data(), texts.data(), readOnly);
}

MockScalar* TestWorld::makeDoubleScalar(MockSession* session, const char* name, double value)
{
    return new MockScalar(RemoteDoubleScalar, session, name, false, DUVE::Value(value));
}

} // namespace duzo4rar
