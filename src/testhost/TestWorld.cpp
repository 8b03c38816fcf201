#include "testhost/TestWorld.h"

#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockElementSpace.h"

#include "Value.h"

#include <vector>

namespace duzo4rar {

const char* const TestWorld::S0Labels[LabelCount] = {
    "",         "one",     "two",     "three",     "four", "five",     "six",   "seven", "eight", "nine", "ten",
    "eleven",   "twelve",  "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "",     "nineteen", "twenty"};
const char* const TestWorld::S1Labels[LabelCount] = {
    "",     "uno",  "dos",  "tres",    "cuatro",  "cinco",     "seis",       "siete",     "ocho",       "nueve", "diez",
    "once", "doce", "",     "catorce", "quince", "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte"};
const char* const TestWorld::S2Labels[LabelCount] = {
    "",     "en",   "tvao",    "tre",     "fyra",    "fem",    "sex", "sju",   "aotta",  "nio",  "tio",
    "elva", "tolv", "tretton", "fjorton", "femton", "sexton", "",    "arton", "nitton", "tjugo"};

const ElNr TestWorld::Sparse1DT0[SparseSize] = {3, 4, 6, 7, 8, 10, 12, 17, 19, 20};
const ElNr TestWorld::Sparse3DT0[SparseSize] = {3, 4, 6, 7, 8, 10, 12, 17, 18, 20};
const ElNr TestWorld::Sparse3DT1[SparseSize] = {2, 3, 4, 5, 12, 15, 17, 18, 19, 20};
const ElNr TestWorld::Sparse3DT2[SparseSize] = {5, 8, 9, 10, 11, 12, 13, 14, 18, 19};
const ElNr TestWorld::DomainElements[DomainSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
const ElNr TestWorld::SubSubElements[SubSubSize] = {12, 18};
const int TestWorld::SubIntValues[SubIntSize] = {2, 4, 6, 8, 10, 12};

const TestWorld::Row2D TestWorld::Rows2D[Rows2DCount] = {
    {1, 1, 2, "ads"}, {1, 2, 5, "all"}, {1, 6, 8, "art"}, {1, 7, 7, "bid"}, {2, 1, 4, "bit"}, {2, 2, 9, "cab"},
    {2, 3, 6, "cow"}, {2, 4, 0, "dad"}, {3, 4, 8, "day"}, {3, 7, 2, "dip"}, {3, 8, 6, "eat"}, {3, 9, 4, "egg"},
    {4, 1, 9, "elm"}, {4, 2, 8, "fou"}, {4, 3, 5, "fun"}, {4, 5, 8, "gay"}, {4, 7, 4, "gin"}, {5, 4, 4, "god"},
    {5, 6, 4, "goy"}, {5, 7, 6, "hat"}, {5, 8, 3, "hex"}, {5, 9, 8, "hot"}, {6, 1, 5, "hug"}, {6, 2, 7, "ink"},
    {6, 3, 3, "jar"}, {6, 4, 4, "key"}, {6, 5, 7, "lad"}, {6, 6, 9, "led"}, {6, 7, 4, "mic"}, {6, 8, 3, "nod"},
    {7, 1, 8, "oak"}, {7, 5, 7, "odd"}, {7, 7, 5, "pal"}, {7, 8, 4, "pet"}, {7, 9, 3, "pit"}, {8, 1, 8, "put"},
    {8, 2, 7, "ram"}, {8, 5, 5, "red"}, {8, 7, 4, "rub"}, {8, 9, 8, "saw"}, {9, 1, 3, "sel"}, {9, 8, 4, "tux"}};
const Coordinate<2> TestWorld::IntRowTuple = {{7, 9}};

const Coordinate<3> TestWorld::Tuples3D[Rows3DCount] = {
    // first index 1, rows 1 to 9
    {{1, 1, 1}}, {{1, 1, 2}}, {{1, 2, 3}}, {{1, 2, 5}}, {{1, 6, 7}}, {{1, 6, 9}}, {{1, 7, 1}}, {{1, 7, 2}},
    {{1, 7, 3}},
    // first index 2, rows 10 to 17
    {{2, 1, 5}}, {{2, 1, 6}}, {{2, 1, 8}}, {{2, 2, 1}}, {{2, 2, 3}}, {{2, 3, 4}}, {{2, 4, 5}}, {{2, 4, 6}},
    // first index 3, rows 18 to 25
    {{3, 4, 5}}, {{3, 7, 1}}, {{3, 7, 2}}, {{3, 7, 8}}, {{3, 8, 1}}, {{3, 8, 5}}, {{3, 8, 7}}, {{3, 9, 1}},
    // first index 4, rows 26 to 36
    {{4, 1, 1}}, {{4, 1, 2}}, {{4, 1, 6}}, {{4, 2, 6}}, {{4, 2, 7}}, {{4, 3, 1}}, {{4, 3, 2}}, {{4, 3, 4}},
    {{4, 5, 2}}, {{4, 5, 7}}, {{4, 7, 1}},
    // first index 5, rows 37 to 49
    {{5, 4, 9}}, {{5, 6, 8}}, {{5, 6, 9}}, {{5, 7, 1}}, {{5, 8, 1}}, {{5, 8, 3}}, {{5, 8, 4}}, {{5, 8, 5}},
    {{5, 8, 8}}, {{5, 9, 1}}, {{5, 9, 3}}, {{5, 9, 4}}, {{5, 9, 9}},
    // first index 6, rows 50 to 69
    {{6, 1, 1}}, {{6, 2, 1}}, {{6, 2, 2}}, {{6, 3, 4}}, {{6, 3, 6}}, {{6, 4, 1}}, {{6, 4, 2}}, {{6, 4, 3}},
    {{6, 5, 1}}, {{6, 5, 8}}, {{6, 5, 9}}, {{6, 6, 1}}, {{6, 6, 5}}, {{6, 6, 8}}, {{6, 6, 9}}, {{6, 7, 5}},
    {{6, 7, 8}}, {{6, 7, 9}}, {{6, 8, 4}}, {{6, 8, 9}},
    // first index 7, rows 70 to 84
    {{7, 1, 4}}, {{7, 5, 4}}, {{7, 5, 6}}, {{7, 5, 8}}, {{7, 5, 9}}, {{7, 7, 7}}, {{7, 7, 8}}, {{7, 7, 9}},
    {{7, 9, 1}}, {{7, 9, 2}}, {{7, 9, 3}}, {{7, 9, 4}}, {{7, 9, 5}}, {{7, 9, 6}}, {{7, 9, 9}},
    // first index 8, rows 85 to 90
    {{8, 1, 3}}, {{8, 1, 6}}, {{8, 1, 8}}, {{8, 2, 4}}, {{8, 5, 1}}, {{8, 5, 4}}};

const Coordinate<2> TestWorld::Single2DTuple = {{4, 9}};
const double TestWorld::Single2DValue = 3.0;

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
        mock->values.back().setElement(row.number);
    }
    return mock;
}

MockData<2>* TestWorld::makeIntData2D(MockSession* session, const char* name, bool readOnly)
{
    MockData<2>* mock = new MockData<2>(RemoteIntMultiDim, session, name, readOnly, MockInt);
    for (int r = 0; r < Rows2DCount; ++r) {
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
    return new MockData<2>(RemoteStringMultiDim, session, name, Rows2DCount, tuples.data(), texts.data(), readOnly);
}

MockScalar* TestWorld::makeDoubleScalar(MockSession* session, const char* name, double value)
{
    return new MockScalar(RemoteDoubleScalar, session, name, false, DUVE::Value(value));
}

} // namespace duzo4rar
