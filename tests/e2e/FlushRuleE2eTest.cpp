// A generated test of the rule every flush and every report point keeps: a
// refusal never ends a flush early; everything the host does not refuse is
// sent, whatever operation flushes and whatever the error mode; a label only
// the host refuses is reported once, by a report point (or by the bulk label
// write whose own list held it), and dropped with its writes; a write
// refused at the write is not buffered; close, a set's close, updateData and
// closeAllData send what they hold before they report.
//
// Each run draws 30 to 70 public operations from a seed (FlushRuleGenerator)
// and runs them against a stand-in host of its own on the attach road, with a
// second session that removes labels pending writes use, so that the host
// refuses their entries; the seed also picks the frame limit, the write
// budgets and the error mode of the first session. A model
// (FlushRuleModel) says what the host must hold; a fresh session reads the
// host back after every close of the session and where a report point asks,
// and the messages of every operation are held against who may report what
// (RefusalLedger). A failing run is shortened, by leaving steps out while it
// still fails the same way, each try on a fresh host, and printed with its
// seed as numbered steps.
//
// CTest runs the fixed seeds of kSeeds. Longer runs, each seed printed as it
// starts:
//   VARNU_FLUSH_RULE_SECONDS=600 build/asan/tests/e2e/test_e2e_flush_rule
// runs random seeds for 600 s; VARNU_FLUSH_RULE_SEEDS=17,42 runs those seeds;
// VARNU_FLUSH_RULE_SHRINK_SECONDS (default 300) bounds the shortening of the
// failing runs, all together; those it does not reach are printed whole.
#include "FlushRuleRunner.h"
#include "GeneratedRuns.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

using E2e::FlushRuleRunner;

// The seeds CTest runs: together they reach every kind of step under each
// frame limit and write budget, and both error modes, within about a minute
// in the AddressSanitizer build on two cores. The first rows also found
// faults when the generator drew fewer kinds of runs (the same numbers now
// draw other runs). The last row found faults as it draws now: the session's
// close losing what was written after a budget flush left a refused answer
// in flight (419); a scalar view's write lost behind refusals of calls still
// in flight (7211616038614716122); a list whose first call the host refused
// whole dropping the values of a member sent later (10361743247346594027);
// an integer subset emptied after an insert that added to it
// (6628422271782122517); a list refused at the write after its own flush
// sent an add (5752648232325926446); a view's flush refused whole for its
// fixed element, which the host names by its label
// (11454361794716333243, 18015183247350953225).
const uint64_t kSeeds[] = {3,  12, 13, 26, 41, 44, 54, 161, 170, 176, 205, 222, //
                           6,  35, 149, 87, 7, 212, 40, 59, 60, 199,           //
                           419, 7211616038614716122u, 10361743247346594027u, 6628422271782122517u,
                           5752648232325926446u, 11454361794716333243u, 18015183247350953225u};

} // namespace

class FlushRuleE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(FlushRuleE2eTest);
    CPPUNIT_TEST(testGeneratedRuns);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    void testGeneratedRuns()
    {
        const std::string failures = E2e::runGeneratedSeeds<FlushRuleRunner>(
            "flush rule", E2e::GeneratedRunsSettings::of("VARNU_FLUSH_RULE", {std::begin(kSeeds), std::end(kSeeds)}));
        if (!failures.empty())
            CPPUNIT_FAIL("generated runs failed; each with its seed and the shortest steps found:" + failures);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(FlushRuleE2eTest);
