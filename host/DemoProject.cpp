#include "DemoProject.h"

#include "sets/ElNr.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"

#include "Value.h"

#include <string>
#include <vector>

namespace e8host {

namespace {

using duzo4rar::Coordinate;
using duzo4rar::MockData;

const int kLabelCount = 21;
// Labels per onElementNames answer.
const int kLabelChunk = 8;

// Index = element number; "" is a number without a label.
const char* const kS0Labels[kLabelCount] = {
    "",        "one",      "two",     "three",     "four",      "five",     "six",
    "seven",   "eight",    "nine",    "ten",       "eleven",    "twelve",   "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "",          "nineteen", "twenty"};
const char* const kS1Labels[kLabelCount] = {
    "",     "uno",     "dos",       "tres",       "cuatro",    "cinco",      "seis",
    "siete", "ocho",   "nueve",     "diez",       "once",      "doce",       "",
    "catorce", "quince", "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte"};
const char* const kS2Labels[kLabelCount] = {
    "",     "en",      "tvao",    "tre",     "fyra",    "fem",    "sex",
    "sju",  "aotta",   "nio",     "tio",     "elva",    "tolv",   "tretton",
    "fjorton", "femton", "sexton", "",       "arton",   "nitton", "tjugo"};

struct RootSet {
    const char* name;
    const char* const* labels;
    const char* subset;
};
const RootSet kRootSets[] = {{"S0", kS0Labels, "T0"}, {"S1", kS1Labels, "T1"}, {"S2", kS2Labels, "T2"}};

// The elements of every "T" subset.
const int kSubsetElements[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// The integers of "SubInt".
const int kSubIntValues[] = {2, 4, 6, 8, 10, 12};

// The two-dimensional rows over T0, T1: the tuple, the element number (and
// integer) value, the string value.
struct Row2D {
    int a;
    int b;
    int number;
    const char* text;
};
const Row2D kRows2D[] = {
    {1, 1, 2, "ads"}, {1, 2, 5, "all"}, {1, 6, 8, "art"}, {1, 7, 7, "bid"}, {2, 1, 4, "bit"}, {2, 2, 9, "cab"},
    {2, 3, 6, "cow"}, {2, 4, 0, "dad"}, {3, 4, 8, "day"}, {3, 7, 2, "dip"}, {3, 8, 6, "eat"}, {3, 9, 4, "egg"},
    {4, 1, 9, "elm"}, {4, 2, 8, "fou"}, {4, 3, 5, "fun"}, {4, 5, 8, "gay"}, {4, 7, 4, "gin"}, {5, 4, 4, "god"},
    {5, 6, 4, "goy"}, {5, 7, 6, "hat"}, {5, 8, 3, "hex"}, {5, 9, 8, "hot"}, {6, 1, 5, "hug"}, {6, 2, 7, "ink"},
    {6, 3, 3, "jar"}, {6, 4, 4, "key"}, {6, 5, 7, "lad"}, {6, 6, 9, "led"}, {6, 7, 4, "mic"}, {6, 8, 3, "nod"},
    {7, 1, 8, "oak"}, {7, 5, 7, "odd"}, {7, 7, 5, "pal"}, {7, 8, 4, "pet"}, {7, 9, 3, "pit"}, {8, 1, 8, "put"},
    {8, 2, 7, "ram"}, {8, 5, 5, "red"}, {8, 7, 4, "rub"}, {8, 9, 8, "saw"}, {9, 1, 3, "sel"}, {9, 8, 4, "tux"}};
const int kRows2DCount = sizeof kRows2D / sizeof kRows2D[0];
// The integer data has (7, 9) in this row where the others have (7, 8), so it
// holds (7, 9) twice and (7, 8) not at all.
const int kIntRowWithOtherTuple = 33;

// The three-dimensional tuples over T0, T1, T2; the tuple of row k (from 1)
// holds the double k.
const int kTuples3D[][3] = {
    {1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {1, 2, 5}, {1, 6, 7}, {1, 6, 9}, {1, 7, 1}, {1, 7, 2}, {1, 7, 3},
    {2, 1, 5}, {2, 1, 6}, {2, 1, 8}, {2, 2, 1}, {2, 2, 3}, {2, 3, 4}, {2, 4, 5}, {2, 4, 6},
    {3, 4, 5}, {3, 7, 1}, {3, 7, 2}, {3, 7, 8}, {3, 8, 1}, {3, 8, 5}, {3, 8, 7}, {3, 9, 1},
    {4, 1, 1}, {4, 1, 2}, {4, 1, 6}, {4, 2, 6}, {4, 2, 7}, {4, 3, 1}, {4, 3, 2}, {4, 3, 4}, {4, 5, 2}, {4, 5, 7},
    {4, 7, 1},
    {5, 4, 9}, {5, 6, 8}, {5, 6, 9}, {5, 7, 1}, {5, 8, 1}, {5, 8, 3}, {5, 8, 4}, {5, 8, 5}, {5, 8, 8}, {5, 9, 1},
    {5, 9, 3}, {5, 9, 4}, {5, 9, 9},
    {6, 1, 1}, {6, 2, 1}, {6, 2, 2}, {6, 3, 4}, {6, 3, 6}, {6, 4, 1}, {6, 4, 2}, {6, 4, 3}, {6, 5, 1}, {6, 5, 8},
    {6, 5, 9}, {6, 6, 1}, {6, 6, 5}, {6, 6, 8}, {6, 6, 9}, {6, 7, 5}, {6, 7, 8}, {6, 7, 9}, {6, 8, 4}, {6, 8, 9},
    {7, 1, 4}, {7, 5, 4}, {7, 5, 6}, {7, 5, 8}, {7, 5, 9}, {7, 7, 7}, {7, 7, 8}, {7, 7, 9}, {7, 9, 1}, {7, 9, 2},
    {7, 9, 3}, {7, 9, 4}, {7, 9, 5}, {7, 9, 6}, {7, 9, 9},
    {8, 1, 3}, {8, 1, 6}, {8, 1, 8}, {8, 2, 4}, {8, 5, 1}, {8, 5, 4}};
const int kTuples3DCount = sizeof kTuples3D / sizeof kTuples3D[0];

const double kScalarValue = 4.0;

Coordinate<1> coordinate(int a)
{
    Coordinate<1> c;
    c[0] = a;
    return c;
}

Coordinate<2> coordinate(int a, int b)
{
    Coordinate<2> c;
    c[0] = a;
    c[1] = b;
    return c;
}

void addSets(duzo4rar::MockSession& session)
{
    std::vector<Coordinate<1> > subset;
    for (int element : kSubsetElements)
        subset.push_back(coordinate(element));
    for (const RootSet& root : kRootSets) {
        // The root set mock takes its elements from the element space of its
        // name, which must be there first.
        std::vector<const char*> labels(root.labels, root.labels + kLabelCount);
        session.addElementSpace(new duzo4rar::MockElementSpace(nullptr, &session, root.name, kLabelCount,
                                                               labels.data(), kLabelChunk, 0));
        session.addData(duzo4rar::createMockRootSet(&session, root.name, false), nullptr);
        session.addData(duzo4rar::createMockSubSet(&session, root.subset, static_cast<int>(subset.size()),
                                                   subset.data(), root.name, false, duzo4rar::RemoteLabelSubSet),
                        nullptr);
    }
    std::vector<Coordinate<1> > integers;
    for (int value : kSubIntValues)
        integers.push_back(coordinate(value + duzo4rar::IntegerElNrOffset));
    session.addData(duzo4rar::createMockSubSet(&session, "SubInt", static_cast<int>(integers.size()), integers.data(),
                                               "Integers", false, duzo4rar::RemoteIntegerSubSet),
                    nullptr);
}

void addMultiDimensional(duzo4rar::MockSession& session)
{
    std::vector<Coordinate<3> > tuples3D;
    std::vector<double> doubles3D;
    for (int k = 0; k < kTuples3DCount; ++k) {
        Coordinate<3> c;
        for (int i = 0; i < 3; ++i)
            c[i] = kTuples3D[k][i];
        tuples3D.push_back(c);
        doubles3D.push_back(k + 1);
    }
    session.addData(new MockData<3>(duzo4rar::RemoteDoubleMultiDim, &session, "P", kTuples3DCount, tuples3D.data(),
                                    doubles3D.data(), false),
                    nullptr);

    MockData<2>* integers = new MockData<2>(duzo4rar::RemoteIntMultiDim, &session, "iP", false, duzo4rar::MockInt);
    MockData<2>* elements =
        new MockData<2>(duzo4rar::RemoteElementMultiDim, &session, "EP", false, duzo4rar::MockElement, "T2");
    std::vector<Coordinate<2> > tuples2D;
    std::vector<const char*> texts;
    for (int r = 0; r < kRows2DCount; ++r) {
        const Row2D& row = kRows2D[r];
        tuples2D.push_back(coordinate(row.a, row.b));
        texts.push_back(row.text);
        integers->coordinates.push_back(r == kIntRowWithOtherTuple ? coordinate(7, 9) : coordinate(row.a, row.b));
        integers->values.push_back(DUVE::Value());
        integers->values.back().setInt(row.number);
        elements->coordinates.push_back(coordinate(row.a, row.b));
        elements->values.push_back(DUVE::Value());
        elements->values.back().setElement(row.number);
    }
    session.addData(integers, nullptr);
    session.addData(elements, nullptr);
    session.addData(new MockData<2>(duzo4rar::RemoteStringMultiDim, &session, "sP", kRows2DCount, tuples2D.data(),
                                    texts.data(), false),
                    nullptr);

    Coordinate<2> single = coordinate(4, 9);
    double singleValue = 3.0;
    session.addData(new MockData<2>(duzo4rar::RemoteDoubleMultiDim, &session, "id2d", 1, &single, &singleValue, false),
                    nullptr);
}

} // namespace

const char* const DemoProject::kName = "demo";

void DemoProject::fill(duzo4rar::MockSession& session)
{
    addSets(session);
    addMultiDimensional(session);
    session.addData(new duzo4rar::MockScalar(duzo4rar::RemoteDoubleScalar, &session, "scalar", false,
                                             DUVE::Value(kScalarValue)));
    session.setProcedure(new duzo4rar::MockProcedure(&session, 0, true));
}

} // namespace e8host
