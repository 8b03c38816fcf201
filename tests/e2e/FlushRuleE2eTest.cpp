// A generated test of the rule every flush and every report point keeps: a
// refusal never ends a flush early; everything the host does not refuse is
// sent, whatever operation flushes and whatever the error mode; a label only
// the host refuses is reported once, by a report point (or by the bulk label
// write whose own list held it), and dropped with its writes; a write
// refused at the write is not buffered; close, a set's close, updateData and
// closeAllData send what they hold before they report.
//
// Each run draws 30 to 70 public operations from a seed (FlushRuleGenerator)
// and runs them against a stand-in host of its own on the attach road, with
// other sessions that remove labels pending writes use, so that the host
// refuses their entries, and that add labels and write values; the seed also
// picks the frame limit, the write budgets and the error mode of the first
// session. The operations: buffered writes of every value kind (by tuple,
// insert, through views, with flush()), whole arrays, set writes, bulk label
// writes, empties of sets, identifiers and views, scalars and scalar views of
// every identifier, value iterators and procedure runs, reads through the
// writing session, and every report point. A model (FlushRuleModel) says what
// the host must hold; a fresh session reads the host back after every close
// of the session, after a set's close that surely flushed, after a scalar
// view's write (that identifier) and where a report point asks, and checks
// the sets' orders (a number names one label for good) and the
// cardinalities; the messages of every operation are held against who may
// report what, with their codes and, where the run knows them, their exact
// totals (RefusalLedger). A failing run is shortened, by leaving steps out
// while it still fails the same way, each try on a fresh host, and printed
// with its seed as numbered steps.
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
// frame limit and write budget, and both error modes, within about two
// minutes in the AddressSanitizer build on two cores. Each found a fault
// when the generator drew fewer kinds of runs, or drew them otherwise (the
// same numbers now draw other runs): the first rows as it first drew; then
// the session's close losing what was written after a budget flush left a
// refused answer in flight (419), a scalar view's write lost behind refusals
// of calls still in flight (7211616038614716122), a list whose first call
// the host refused whole dropping the values of a member sent later
// (10361743247346594027), an integer subset emptied after an insert that
// added to it (6628422271782122517), a list refused at the write after its
// own flush sent an add (5752648232325926446); then a good write lost after
// another flush dropped a refused one of its identifier (13267670880028301714
// to 8212880863213925121), a view's write dropped behind refused entries
// (3845986981803387404 to 212043065241680915), a placeholder number among a
// set's inserts (273129324305549892, 15208349649258539735), false alarms of
// the test itself (14052912616191053475 to 9625514955752172824), a run that
// failed on a refused entry leaving the session's copies stale
// (2755243144919396650).
// The last row finds, as the generator draws now, faults put in by hand:
// a set's close that keeps its refusals for the next report point, one
// message per call of a cut flush, the last call's count for the total, a
// renumbering that closes up the tuples but not the values, and refused
// entries of two identifiers joined into one message (two seeds each, in
// that order). After it, seeds the random mode found: a view's write and
// its close, two public calls, each told the identifier's refused entries
// of another cause, which the test took for one report (11824368313584065945,
// a false alarm of the test); a view's flush refused whole for its fixed
// element, which the host names by its label (11454361794716333243,
// 18015183247350953225); a run's change of a scalar the session opened only
// after it, which the test expected listed (9152664658165691702, a false
// alarm of the test); a view's empty whose own change query ran while the
// answer refusing an entry of another identifier, sent by the background
// flush of its writer's new label, was still on its way, so that the next
// updateData found nothing to wait for and never reported the refusal
// (9012764698781385329).
const uint64_t kSeeds[] = {3,  12, 13, 26, 41, 44, 54, 161, 170, 176, 205, 222, //
                           6,  35, 149, 87, 7, 212, 40, 59, 60, 199,           //
                           419, 7211616038614716122u, 10361743247346594027u, 6628422271782122517u,
                           5752648232325926446u, //
                           13267670880028301714u, 9678362405285337126u, 15702368120196879693u, 8212880863213925121u,
                           3845986981803387404u, 9940010878724376325u, 3581512587457712141u, 212043065241680915u,
                           273129324305549892u, 15208349649258539735u, 14052912616191053475u, 12875003677914491445u,
                           2909508592359021141u, 2867376371810404084u, 7478426878471888432u, 9625514955752172824u,
                           2755243144919396650u, //
                           2955504350164961032u, 9184839594996922126u, 10043202265213854222u, 13349803235305902184u,
                           10029695545140200776u, 3936576227685994825u, 4896719688488112582u, 7141850603087426487u,
                           4329108312800691980u, 7759863999575457727u, //
                           11824368313584065945u, 11454361794716333243u, 18015183247350953225u, 9152664658165691702u,
                           9012764698781385329u};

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
