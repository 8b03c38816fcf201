#ifndef E8HOST_DEMOPROJECT_H
#define E8HOST_DEMOPROJECT_H

namespace duzo4rar {
class MockSession;
}

namespace e8host {

// The small project every host session serves: the host-side half of the
// library's standard test world, built from that world's tables
// (duzo4rar::TestWorld).
//
//   element spaces and label root sets "S0", "S1", "S2": 21 labels each
//     (index 0 empty, one hole each: 18 in S0, 13 in S1, 17 in S2), so the
//     root sets hold 19 elements
//   label subsets "T0" of "S0", "T1" of "S1", "T2" of "S2": elements 1 to 9
//   integer subset "SubInt" of "Integers": 2, 4, 6, 8, 10, 12
//   "P"    3-dimensional doubles over T0, T1, T2: 90 tuples, row k holds k
//   "iP"   2-dimensional integers over T0, T1: 42 rows ((7, 9) twice)
//   "EP"   2-dimensional elements of "T2" over T0, T1: 42 rows
//   "sP"   2-dimensional strings over T0, T1: 42 rows
//   "id2d" 2-dimensional doubles over T0, T1: (4, 9) = 3.0
//   "scalar" a double scalar holding 4.0
//   one procedure, handed out for every name: finishes at once with result 0
//     (never, when runs are held: a held run ends only when it is cancelled
//     or the host ends), and can be cancelled
//
// Every identifier is writable. The mocks answer the client's call-backs on
// the thread of the call that asks for them (no gate); the element spaces
// answer from threads of their own, at once.
class DemoProject {
public:
    // The project's name: the one project a host session opens.
    static const char* const kName;

    static void fill(duzo4rar::MockSession& session);
    // From now on the procedure of every new session holds its runs. Called
    // before any session exists.
    static void holdProcedureRuns();

    DemoProject() = delete;
};

} // namespace e8host

#endif
