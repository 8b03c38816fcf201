// A generated test of what readers see while other sessions of the same
// host write: a label number names one label for good, and every answer a
// reader gets is one some committed state admits. Writers add labels (new
// ones, and ones removed before, which come back with their numbers),
// remove them with everything that held them, replace and empty subsets,
// write values, element values and scalars; each step is one commit. Readers
// walk sets and root sets, iterate values, read by tuple, hold elements and
// tuples across others' commits, ask contains and cardinalities, read
// scalars and poll (the procedure "Wait", then updateData(changed)).
// Sessions are UTF-8, ISO-8859-1 or ASCII.
//
// Each run draws 40 to 90 steps from a seed (SessionsRuleGenerator) for one
// or two writers and one to three readers, and runs them against a stand-in
// host of its own on the attach road: in order on one thread, or each
// session on a thread of its own, all at once, and in some runs with readers
// in processes of their own (SessionsRuleRunner). A model keeps every
// committed state (SessionsRuleModel); the readers' answers are held against
// the states the host may have held while they read (SessionsRuleChecker),
// and a fresh session reads the host back against the last state. A failing
// run is shortened, by leaving steps out while it still fails the same way
// (a run of threads gets three tries a step), and printed with its seed as
// numbered steps.
//
// CTest runs the fixed seeds of kSeeds. Longer runs, each seed printed as it
// starts:
//   VARNU_SESSIONS_RULE_SECONDS=600 build/asan/tests/e2e/test_e2e_sessions_rule
// runs random seeds for 600 s; VARNU_SESSIONS_RULE_SEEDS=17,42 runs those
// seeds; VARNU_SESSIONS_RULE_SHRINK_SECONDS (default 300) bounds the
// shortening of the failing runs, all together.
#include "GeneratedRuns.h"
#include "SessionsRuleRunner.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

// The seeds CTest runs.
const uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

} // namespace

class SessionsRuleE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SessionsRuleE2eTest);
    CPPUNIT_TEST(testGeneratedRuns);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    void testGeneratedRuns()
    {
        const std::string failures = E2e::runGeneratedSeeds<E2e::SessionsRuleRunner>(
            "sessions rule",
            E2e::GeneratedRunsSettings::of("VARNU_SESSIONS_RULE", {std::begin(kSeeds), std::end(kSeeds)}));
        if (!failures.empty())
            CPPUNIT_FAIL("generated runs failed; each with its seed and the shortest steps found:" + failures);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SessionsRuleE2eTest);
