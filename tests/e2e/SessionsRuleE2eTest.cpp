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

// The seeds CTest runs: together they draw every kind of step and motif, on
// one thread, on threads and with reader processes, in UTF-8, ISO-8859-1 and
// ASCII sessions, within about half a minute in the AddressSanitizer build.
// Most rows found faults, many when the generator drew other runs (the same
// numbers now draw other runs): element values of a removed label left on
// the host (1, 2, 5, 7); an 8-bit session locked out of a label space or an
// identifier by one text it cannot carry (3, 6, 9); a root set walked with
// the host's count over an older table (the third row); a walk, a held
// element or tuple showing the empty label for a removed label
// (11766333362103982356, 14775236948067799059, 1826754186432518700,
// 14825210837349779620); a contents load refused as the set changed
// (15546252859873917634); a subset another session emptied keeping its old
// contents after the change report (the fifth row); a held element keeping
// its ordinal after its set changed (the sixth row); a root set's walk,
// reset after a change report, over the old table (10251850644808526461);
// a subset another session emptied, whose count the reader asked after the
// change report (0), answering setters, contains and walks from its old
// contents all the same (17974518087852856302; it fails only when the
// empty lands before the reader's poll begins).
// The next row found faults put in by hand: a walk keeping its hole index
// over a table loaded under it, labels of removed elements left out of the
// table, element values left by a removal, a label the encoding cannot
// carry made a hole. The last row found faults of the generator: a read by
// a tuple short of a position, a writer given a label its encoding cannot
// carry.
const uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, //
                           2816344814435871485u, 10379606410078904499u, 359952178924061678u, 11389040538563677169u,
                           8985752793010773426u, 9410061464554203260u, //
                           11766333362103982356u, 14775236948067799059u, 1826754186432518700u,
                           14825210837349779620u, 15546252859873917634u, 10251850644808526461u,
                           17974518087852856302u, //
                           8450443266621565146u, 9020239724162973834u, 8951682549535594451u, 13704503282713776535u,
                           16325062025962545208u, 1951614513291058960u, 11414345431623905047u, //
                           105183025575034063u, 17995686795667661768u, 17135503814689694502u, 18419115831405143169u,
                           13374735453474425514u, //
                           637909001901264390u, 2630167063343227448u, 11314047359753069991u, 1677397072600627280u,
                           7382332860374147030u, 8591668348560633983u, //
                           4166612365808558851u, 11795711894470008651u};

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
