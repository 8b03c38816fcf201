#ifndef E8HOST_DEMOPROJECT_H
#define E8HOST_DEMOPROJECT_H

#include "ProjectSpec.h"

namespace e8host {

// The demonstration project "demo": small, every kind of set, scalar and
// identifier once, and the procedures. Element numbers are label indices
// (T0, T1, T2 hold 1 to 9 of their root sets) or integers + the offset.
//
//   label root sets "S0", "S1", "S2": 21 labels each (index 0 empty, one
//     hole each: 18 in S0, 13 in S1, 17 in S2), so 19 elements
//       S0: one two three ... twenty   S1: uno dos ... veinte
//       S2: en tvao tre ... tjugo
//   label subsets "T0" of "S0", "T1" of "S1", "T2" of "S2": 1 to 9
//   integer subset "SubInt" of "Integers": 2, 4, 6, 8, 10, 12
//   "P"    doubles over T0 x T1 x T2: (a, b, c) for a + b + c divisible by
//          3, holding 100a + 10b + c (243 entries)
//   "iP"   integers over T0 x T1: (a, b) for a + b even, holding a * b (41)
//   "EP"   elements of "T2" over T0 x T1: (a, b) for a <= b, holding
//          (a + b) mod 9 + 1 (45)
//   "sP"   strings over T0 x T1: (a, b) for a = b or a + b = 10, holding
//          "<S0 label of a>/<S1 label of b>" (17)
//   "id2d" doubles over T0 x T1: (4, 9) holding 3.0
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
    static ProjectSpec build();

    DemoProject() = delete;
};

// The benchmark project "bench": integer subsets "I" and "J" of
// "Integers", each the integers 1 to kSide, and "X", doubles over I x J,
// every tuple present (kSide x kSide entries), (i, j) holding
// i * kSide + j; the double scalar "total" (0.0) and the procedure "Solve"
// (sums "X" into "total").
class BenchProject {
public:
    static const char* const kName;
    static const int kSide = 1000;
    static ProjectSpec build();

    BenchProject() = delete;
};

} // namespace e8host

#endif
