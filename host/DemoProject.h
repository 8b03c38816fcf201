#ifndef E8HOST_DEMOPROJECT_H
#define E8HOST_DEMOPROJECT_H

#include "ProjectDescription.h"

namespace e8host {

// The demonstration project "demo": small, every kind of set, scalar and
// identifier once, and the procedures. Its labels, subsets and identifier
// contents are the standard test world's (duzo4rar::TestWorldTables, the
// tables the self-tests are written against); element numbers are label
// indices, or integers + the offset.
//
//   label root sets "S0", "S1", "S2": the world's 21 labels each (index 0
//     empty, one hole each: 18 in S0, 13 in S1, 17 in S2), so 19 elements
//       S0: one two three ... twenty   S1: uno dos ... veinte
//       S2: en tvao tre ... tjugo
//   label subsets "T0" of "S0", "T1" of "S1", "T2" of "S2": 1 to 9
//   integer subset "SubInt" of "Integers": 2, 4, 6, 8, 10, 12
//   "P"    doubles over T0 x T1 x T2: the 90 tuples of Tuples3D, row k
//          holding k + 1 (("one", "uno", "en") 1.0, ("two", "dos", "tre")
//          14.0)
//   "iP"   integers over T0 x T1: the rows of Rows2D holding their number,
//          row IntRowWithOtherTuple's tuple replaced by (7, 9); (7, 9) is
//          held once, with the first of its two numbers (40 entries: the
//          row holding 0, the default, is none)
//   "EP"   elements of "T2" over T0 x T1: the rows, each holding its number
//          as an element number (41 entries: the row holding 0, the empty
//          element, is none)
//   "sP"   strings over T0 x T1: the 42 rows, each holding its text
//   "id2d" doubles over T0 x T1: Single2DTuple (4, 9) holding 3.0
//   "iX"   doubles over SubInt x T0, empty
//   scalars "scalar" double 4.0, "total" double 0.0, "count" integer 7,
//     "waitMs" integer 60000, "best" element of "S0" (3, "three"),
//     "title" string "demo"
//   procedures
//     "Solve"    no arguments: sums "P" into "total"
//     "SumInto"  (a double identifier, a double scalar), by default
//                ("id2d", "total"): sums the first into the second
//     "Wait"     ("waitMs"): runs for the milliseconds its argument holds,
//                or until cancelled
//
// Every identifier is writable.
class DemoProject {
public:
    static const char* const kName;
    static ProjectDescription build();

    DemoProject() = delete;
};

// The benchmark project "bench": integer subsets "I" and "J" of
// "Integers", each the integers 1 to side, and "X", doubles over I x J,
// every tuple present (side x side entries), (i, j) holding i * side + j;
// the double scalar "total" (0.0) and the procedure "Solve" (sums "X" into
// "total"). kSide for "bench" (a million entries); the same project of
// another size under the names of kSized, for a pass's cost per entry at
// other sizes.
class BenchProject {
public:
    static const char* const kName;
    static const int kSide = 1000;
    struct Sized {
        const char* name;
        int side;
    };
    // "bench100k" (316 x 316, 99,856 entries) and "bench10m" (3,162 x 3,162,
    // 9,998,244 entries).
    static const Sized kSized[2];
    static ProjectDescription build(const char* name = kName, int side = kSide);

    BenchProject() = delete;
};

} // namespace e8host

#endif
