// A generated test of what readers see while other sessions of the same
// host write: a label number names one label for good, and every answer a
// reader gets is one some committed state admits. Writers add labels (new
// ones, and ones removed before, which come back with their numbers, also
// spelled in the other ASCII case), remove them with everything that held
// them, replace (also beyond one call) and empty sets, append labels, write
// values, element values and scalars, whole arrays over domains and ranges
// the others change, element values of labels added back, and values through
// tuples they hold across the new labels' renumbering; they empty
// identifiers and views they hold across others' writes, and send writes
// with flush() followed at once by a whole array, a read, another empty or
// a count; now and then from the copies their sessions keep, without
// learning first what the others committed. What those copies decide is
// predicted from a model of each writer's session (SessionsRuleKeptCopies:
// the states its copies may date from, the labels it may hold missing): an
// add of an element the copy holds and a scalar write of the value last
// read are not sent; everything else reaches the host, and what the host
// then refuses must be reported, and nothing else; a step the copies the
// session may hold decide both ways is left out. Each step is one commit
// (two where the host holds the state between two of its writes); writers
// also read through their own sessions. Readers walk sets and root sets
// (asking ordinals), iterate values (over filters, reset midway, each entry
// read again by its own tuple and joined with another identifier), read by
// tuple, hold elements and tuples across others' commits, ask contains and
// cardinalities of sets, identifiers and scalars, read scalars, close all
// data and open again, close sets an identifier keeps (also between the
// procedure and the updateData of a poll), and poll (the procedure "Wait",
// then updateData(changed)). Sessions are UTF-8,
// ISO-8859-1 or ASCII; some write with small calls or read with small
// frames, and sets grow past one call's and one chunk's numbers.
//
// Each run draws 40 to 90 steps from a seed (SessionsRuleGenerator) for one
// or two writers and one to three readers, and runs them against a stand-in
// host of its own on the attach road: in order on one thread, or each
// session on a thread of its own, all at once, and in some runs with readers
// in processes of their own (SessionsRuleRunner). A model keeps every
// committed state (SessionsRuleModel); the answers are held against the
// states the host may have held while they were read (SessionsRuleChecker):
// a walk or an iteration in order, whole or a prefix of one state, refused
// as out of date only when something changed and never read on after a
// change report named it; a read or a setter naming a label is refused only
// where the host's state at the call lacked it, or where the session holds
// it missing from such a refusal since its last poll; what a session keeps
// (counts, membership answers, scalars) stays as it was between two of its
// polls; a first count or load of a set the session met nowhere before (no
// read or write of it, of an identifier over it or ranging over it), and a
// subset's count or walk while the session holds none of its contents (a
// count is no load), answers the host's now; a change report lists only
// what the session holds open. A fresh session reads the host back against
// the last state, orders and counts included. A failing run is shortened, by leaving steps out while it still
// fails the same way (a run of threads gets three tries a step), and printed
// with its seed as numbered steps.
//
// CTest runs the fixed seeds of kSeeds. Longer runs, each seed printed as it
// starts:
//   VARNU_SESSIONS_RULE_SECONDS=600 build/asan/tests/e2e/test_e2e_sessions_rule
// runs random seeds for 600 s; VARNU_SESSIONS_RULE_SEEDS=17,42 runs those
// seeds; VARNU_SESSIONS_RULE_SHRINK_SECONDS (default 300) bounds the
// shortening of the failing runs, all together; VARNU_SESSIONS_RULE_ONE_THREAD=1
// runs a seed's steps on one thread; VARNU_SESSIONS_RULE_OFF=stale,array
// leaves roads undrawn (SessionsRuleGenerator names them).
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
// ASCII sessions, with small calls and frames. The generator was widened
// since most rows were found: the same numbers now draw other runs.
//
// The first rows catch faults put in by hand into the code they guard, one
// at a time (each row fails with its fault, every run, also without
// sanitizers, and passes without it):
// - 10684950259844359009, 1075066068420768480: labels compared with their
//   ASCII case in the label table (a look-up in another case misses);
// - 13953630897416390149: a list that replaces a set beyond one call
//   deleting the members it keeps and keeping the others;
// - 13235136537468218715: a held tuple keeping a new label's temporary
//   number (no renumbering of tuples);
// - 11647864633589646754, 11653508698958997767 (and 1075066068420768480): a
//   change report that never puts a value iterator out of date;
// - 12389744729109629285, 13079618037825025709: the host emptying an
//   element scalar on a removal without counting it changed;
// - 11283849169846980019: an identifier's cardinality kept across change
//   reports;
// - 10684950259844359009: a held element keeping its ordinal after its
//   label left the set (a subset's; the runs that catch it for a root set
//   also meet the open fault of a held element's ordinal after a change
//   report, and wait outside this set until it is mended);
// - 10684950259844359009, 10077782551092554656, 13079618037825025709: a
//   subset another session emptied, whose count the session asked after the
//   change report (0), answering contains, setters and walks from its old
//   contents (the shortcut of a count of 0 not clearing the numbers; the
//   row 17974518087852856302 found it, now drawing another run);
// - 10279124968043245687, 10183848186306199298: a view's empty() skipped
//   where the view's kept count is 0;
// - 8140834571118167216, 847547511492133283: a whole array raising an
//   earlier write's stored refusal before its first batch;
// - 13515302718447414737, 10270109201979590278: a remove of a label the
//   kept copy lacks skipped;
// - 8140834571118167216, 11477954121066976930: a held element of a label
//   that left the root set keeping an ordinal (the label space's look-up);
// - 4891529926172499083, 11314047359753069991: a whole array's domain set
//   whose walk flushes first read before the others (the flush's change
//   query drops the copies the application was shown);
// - 847547511492133283, 10183848186306199298: a subset's empty() skipped
//   where its kept count is 0;
// - 2444633720457899672, 8803990397552085968: a set the application closed
//   after a change query found it changed named in updateData(changed).
// A set's contents taking chunks of a request given up meanwhile is caught
// by ReceiverTest::testChunksOfAnAbandonedRequestDuringTheNext: no public
// road to the stand-in host gives up a contents request with chunks on
// their way (only a time-out, a lost connection or a refused chunk would).
//
// The other rows are kept from before: with the runs they drew then they
// found element values of a removed label left on the host, an 8-bit
// session locked out of a label space by one text it cannot carry, a root
// set walked with the host's count over an older table, walks, held
// elements and tuples showing the empty label for a removed label, a subset
// emptied elsewhere keeping its old contents, faults put in by hand (a
// walk keeping its hole index over a table loaded under it, labels of
// removed elements left out of the table, element values left by a
// removal, a label the encoding cannot carry made a hole). Those of them whose new runs meet a
// fault still open are left out until it is mended.
//
// The last rows were found by random runs since, each named with what it
// found:
// - 16751048487122684440: the test's own fault, a whole array written over
//   the domain walked before the walk of the set its insert was pending in
//   sent the session's flush, whose change query dropped the copy of a set
//   another session changed (on one thread: the count refused; on threads:
//   entries laid over the set as the host held it after, missing at the
//   read-back): what the session shows when the call begins is what the
//   walks answer after that flush.
// - 6034447011141488846 (threads; most runs), 16306315090507676875 (threads;
//   some runs): the host refusing a whole flush for one element value its
//   range lost (another session removed it from T2 while the writer's copy
//   still held it), so that the other entries of that flush never landed
//   and the report named only the one.
// - 9890582325865236667, 13063747198213044798: the test's own fault, a
//   writer's held tuple whose label its own session removed from the root
//   set read back through expecting a value (it holds no element: code 4
//   "Invalid tuple."); with the session not marking such a tuple they fail
//   on the read's code 5.
// - 10803285095487939044: the test's own fault, a walk of a set counted as
//   the session's first load although a held tuple's read had loaded it.
// - 13213185690933870684: the test's own fault, a label drawn for one
//   writer handed to the other, whose encoding cannot carry it.
// - 18092252608145379740: the test's own fault, a root set's walk after a
//   poll listed it counted as a first load (the change query loaded its
//   label table again).
// - 5487143696428625185 (threads; where the other writer's label comes
//   first): the test's own fault, a whole array of an ISO-8859-1 writer
//   over a domain set holding a label it cannot carry (its walk fails with
//   code 5 and no array can be shown) counted as a writer's failure.
// - 4673435576061002807 (threads; some runs): the test's own fault, a
//   subset's count that a read by tuple brought up to date (the read
//   loaded the contents again) counted as a kept answer that changed.
// - 14719796938214583465, 14866765175516422989, 15285530393817495500,
//   3488129215791549158 (threads; some runs each, with the library of
//   their time): an element scalar's write overtaking the insert of its
//   label added back, a read by an iteration's own tuple refused, a remove
//   skipped on the kept copy, and element writes of one commit lost beside
//   another session's change of their range.
// - 15008047099239038627 (a process per session; some runs): the test's
//   own fault, a setLabels too long for one call taken as one change,
//   where the host holds the old members and the new ones between the
//   list's inserts and its deletes, and a reader counted them.
// - 15284301339842762824 (one thread): the test's own fault, a held element
//   whose label its own session then removed from the root set read
//   expecting its ordinal (it holds no element: code 4 "Invalid element.").
// - 7844332701995442232 (one thread): the test's own fault, another
//   session's write refused whole at the call (its tuple's label removed
//   from the root set) counted as a change that puts an iteration out of
//   date, where the report listing the identifier named that removal,
//   made before the iteration began.
// - 12064345211840531012 (one thread) and 15835590663545788032 (threads;
//   some runs; every run on one thread): the test's own fault, a subset's
//   walk after a poll listed it counted as a first load although a later
//   step of a value iteration over it, reading each entry again by its
//   tuple, had loaded its contents (the walk answers that load, the
//   session's kept copy until its next poll).
// - 7097317427921519538 and 11674160784919908468 (one thread): an ASCII
//   session's count of a text scalar holding a text its encoding cannot
//   carry failing on the text (code 5, -1) instead of answering 1.
// - 1231295883709838649, 8680169742580018204 (one thread): the test's own
//   fault, a subset's count after the open of an identifier over it, or an
//   iteration of one, held as a kept answer (neither loads its contents:
//   the count is asked again).
// - 5988834367428696328 (one thread): the test's own fault, the refusal of
//   an out-of-date iteration's tuple (code 5) left for the next
//   observation.
// - 13557302235228072300 (threads; some runs): the test's own fault, a
//   subset's count held as kept across a poll although the application did
//   not hold the set open (the change report dropped its copy unlisted).
const uint64_t kSeeds[] = {10684950259844359009u, 1075066068420768480u, 13953630897416390149u, 13235136537468218715u,
                           11647864633589646754u, 11653508698958997767u,
                           12389744729109629285u, 13079618037825025709u, 11283849169846980019u,
                           14598551919683747191u, 10077782551092554656u, 10279124968043245687u,
                           10183848186306199298u, 8140834571118167216u, 847547511492133283u,
                           13515302718447414737u, 10270109201979590278u, 11477954121066976930u,
                           4891529926172499083u, 2444633720457899672u, 8803990397552085968u, //
                           1, 2, 4, 7, 8, 9, 10, 11, 2816344814435871485u, 10379606410078904499u,
                           1826754186432518700u, 14825210837349779620u, 105183025575034063u, 17995686795667661768u,
                           17135503814689694502u, 18419115831405143169u, 13374735453474425514u, 11414345431623905047u,
                           8951682549535594451u, 637909001901264390u, 2630167063343227448u, 11314047359753069991u,
                           7382332860374147030u, 16751048487122684440u, 6034447011141488846u,
                           16306315090507676875u, 9890582325865236667u, 13063747198213044798u,
                           10803285095487939044u, 13213185690933870684u, 14719796938214583465u,
                           14866765175516422989u, 15285530393817495500u, 3488129215791549158u,
                           18092252608145379740u, 5487143696428625185u, 4673435576061002807u,
                           15008047099239038627u, 15284301339842762824u,
                           7844332701995442232u, 12064345211840531012u, 15835590663545788032u,
                           7097317427921519538u, 11674160784919908468u, 1231295883709838649u,
                           8680169742580018204u, 5988834367428696328u, 13557302235228072300u};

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
