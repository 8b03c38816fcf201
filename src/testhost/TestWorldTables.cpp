/*
 * Defines the constants that the mock builders read, linked to each other by number. A position in
 * a label table is an element number, the subset tables list such numbers, and the tuples combine
 * them, one for each dimension. Moving an entry in a label table therefore changes the meaning of
 * the sets and tuples that use its number.
 */
#include "testhost/TestWorldTables.h"

namespace duzo4rar {

// The index counts: "seven" stands at 7 and so has element number 7. A shorter world takes the
// first n entries, so n = 10 gives the numbers 0 to 9.
const char* const TestWorldTables::S0Labels[LabelCount] = {
    "",         "one",     "two",     "three",     "four", "five",     "six",   "seven", "eight", "nine", "ten",
    "eleven",   "twelve",  "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "",     "nineteen", "twenty"};
const char* const TestWorldTables::S1Labels[LabelCount] = {
    "",     "uno",  "dos",  "tres",    "cuatro",  "cinco",     "seis",       "siete",     "ocho",       "nueve", "diez",
    "once", "doce", "",     "catorce", "quince", "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte"};
const char* const TestWorldTables::S2Labels[LabelCount] = {
    "",     "en",   "tvao",    "tre",     "fyra",    "fem",    "sex", "sju",   "aotta",  "nio",  "tio",
    "elva", "tolv", "tretton", "fjorton", "femton", "sexton", "",    "arton", "nitton", "tjugo"};

const ElNr TestWorldTables::Sparse1DT0[SparseSize] = {3, 4, 6, 7, 8, 10, 12, 17, 19, 20};
// Differs from Sparse1DT0 in the ninth entry alone, 18 instead of 19.
const ElNr TestWorldTables::Sparse3DT0[SparseSize] = {3, 4, 6, 7, 8, 10, 12, 17, 18, 20};
// Unlike Sparse3DT0, this table and Sparse3DT2 leave out the hole of their own element space, 13
// and 17.
const ElNr TestWorldTables::Sparse3DT1[SparseSize] = {2, 3, 4, 5, 12, 15, 17, 18, 19, 20};
const ElNr TestWorldTables::Sparse3DT2[SparseSize] = {5, 8, 9, 10, 11, 12, 13, 14, 18, 19};
// Covers every index used in Rows2D and Tuples3D, so no tuple of either falls outside the dense
// world.
const ElNr TestWorldTables::DomainElements[DomainSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
// Both numbers are in Sparse3DT0 and Sparse3DT1, but 18 is not in Sparse1DT0 and neither is in
// DomainElements.
const ElNr TestWorldTables::SubSubElements[SubSubSize] = {12, 18};
const int TestWorldTables::SubIntValues[SubIntSize] = {2, 4, 6, 8, 10, 12};

// Rows are sorted by first, then second index, and no tuple repeats. The texts are distinct and
// rise alphabetically with the rows. The numbers stay within 0 to 9, so they also fit an element
// space of ten labels.
const TestWorldTables::Row2D TestWorldTables::Rows2D[Rows2DCount] = {
    {1, 1, 2, "ads"}, {1, 2, 5, "all"}, {1, 6, 8, "art"}, {1, 7, 7, "bid"}, {2, 1, 4, "bit"}, {2, 2, 9, "cab"},
    {2, 3, 6, "cow"}, {2, 4, 0, "dad"}, {3, 4, 8, "day"}, {3, 7, 2, "dip"}, {3, 8, 6, "eat"}, {3, 9, 4, "egg"},
    {4, 1, 9, "elm"}, {4, 2, 8, "fou"}, {4, 3, 5, "fun"}, {4, 5, 8, "gay"}, {4, 7, 4, "gin"}, {5, 4, 4, "god"},
    {5, 6, 4, "goy"}, {5, 7, 6, "hat"}, {5, 8, 3, "hex"}, {5, 9, 8, "hot"}, {6, 1, 5, "hug"}, {6, 2, 7, "ink"},
    {6, 3, 3, "jar"}, {6, 4, 4, "key"}, {6, 5, 7, "lad"}, {6, 6, 9, "led"}, {6, 7, 4, "mic"}, {6, 8, 3, "nod"},
    {7, 1, 8, "oak"}, {7, 5, 7, "odd"}, {7, 7, 5, "pal"}, {7, 8, 4, "pet"}, {7, 9, 3, "pit"}, {8, 1, 8, "put"},
    {8, 2, 7, "ram"}, {8, 5, 5, "red"}, {8, 7, 4, "rub"}, {8, 9, 8, "saw"}, {9, 1, 3, "sel"}, {9, 8, 4, "tux"}};
const Coordinate<2> TestWorldTables::IntRowTuple = {{7, 9}};

// Sorted by first, second and third index without repeats. The row comments count from 1, which is
// also the value makeData3D stores: row 10, (2, 1, 5), holds 10.0.
const Coordinate<3> TestWorldTables::Tuples3D[Rows3DCount] = {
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

// This tuple is not in Rows2D, and 9 is not in Sparse3DT1; the dense domain holds both indices.
const Coordinate<2> TestWorldTables::Single2DTuple = {{4, 9}};
const double TestWorldTables::Single2DValue = 3.0;

} // namespace duzo4rar
