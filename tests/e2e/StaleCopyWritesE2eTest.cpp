// A session writes while its copies of sets are older than the host's: other
// sessions removed, added and added back labels since it loaded them. What
// it writes lands where the application meant it: a whole array on the
// domain the session showed, an element scalar's label after the insert
// that brings it, an empty or a remove on the host whatever the copy says.
#include "KeptHostFixture.h"
#include "TestSupport.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using E2e::labelsOf;
using E2e::onSet;
using E2e::tupleOf;
using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;
typedef std::function<void(varnu::ISession*)> Step;

// The values of a double identifier by a session's iteration, as the
// labels of their tuples ("<label>,<label>") to value; with first, only
// those whose position 0 holds it, without that position.
std::map<std::string, double> valuesOf(varnu::ISession* session, const char* identifier, const char* first)
{
    std::map<std::string, double> values;
    varnu::IMultiDimData* data = session->openMultiDim(identifier);
    varnu::IIterator* it = data->createIterator(nullptr, 100);
    CPPUNIT_ASSERT(it);
    while (it->next()) {
        const varnu::ITuple* tuple = it->tuple();
        if (first && std::string(first) != tuple->getElement(0)->getLabel())
            continue;
        std::string key;
        for (int i = first ? 1 : 0; i < tuple->getDimension(); ++i)
            key += std::string(key.empty() ? "" : ",") + tuple->getElement(i)->getLabel();
        values[key] = it->asDouble();
    }
    it->close();
    data->close();
    return values;
}

std::string shown(const std::map<std::string, double>& values)
{
    std::ostringstream out;
    for (const auto& entry : values)
        out << entry.first << "=" << entry.second << " ";
    return out.str();
}

// How the element scalar "best" reads in session: its label or "(empty)".
std::string bestOf(varnu::ISession* session)
{
    varnu::IScalarData* best = session->openScalar("best");
    const varnu::IElement* value = best->asElement();
    const char* label = value ? value->getLabel() : nullptr;
    const std::string read = value && value->isEmpty() ? "(empty)" : label ? label : "(failed)";
    best->close();
    return read;
}

} // namespace

class StaleCopyWritesE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(StaleCopyWritesE2eTest);
    CPPUNIT_TEST(testWholeArrayLaidOverTheDomainShown);
    CPPUNIT_TEST(testWholeArrayReadsTheSetsItsFlushChangesFirst);
    CPPUNIT_TEST(testImmediateWriteSendsTheInsertItNeeds);
    CPPUNIT_TEST(testEmptyReachesTheHostWhateverTheKeptCount);
    CPPUNIT_TEST(testRemoveReachesTheHostWhateverTheCopy);
    CPPUNIT_TEST(testFirstCountIsTheHostsNow);
    CPPUNIT_TEST(testElementValueTheRangeLostRefusesItsEntryOnly);
    CPPUNIT_TEST_SUITE_END();

public:
    // A views P fixed to 'one' (free: T1 x T2) and walks T1 and T2; another
    // session changes T1; A has a set insert pending (its call's own flush
    // sends it, and the change query after it tells A that T1 changed). A
    // fills the array in the order it walked, with the counts the domain
    // sets answer, and writes it: every value lands on the tuple A meant;
    // the entries of a label T1 lost since are refused, reported once by
    // the next updateData, the rest lands.
    void testWholeArrayLaidOverTheDomainShown()
    {
        const Step removeTresAddDiez = onSet("T1", [](varnu::ISetData* t1) {
            t1->remove("tres");
            t1->add("diez");
        });
        const Step addDiez = onSet("T1", [](varnu::ISetData* t1) { t1->add("diez"); });
        const struct {
            const char* what;
            Step elsewhere;
            // A's add pending when it writes the array ("": none), and the
            // set it goes to.
            const char* pending;
            const char* pendingIn;
            bool rowMajor;
            // What T1 lost: its entries are refused.
            const char* lost;
        } rows[] = {
            {"tres out, diez in; a new label pending in T0", removeTresAddDiez, "nouveau champ", "T0", true, "tres"},
            {"tres out, diez in; a label of S0 pending in T0, column-major", removeTresAddDiez, "ten", "T0", false,
             "tres"},
            {"tres out, diez in; nothing pending", removeTresAddDiez, "", "T0", true, "tres"},
            {"diez in; a new label pending in T0", addDiez, "nouveau champ", "T0", true, nullptr},
            {"diez in; a label of S0 pending in T0, column-major", addDiez, "ten", "T0", false, nullptr},
            // T2's walk flushes the insert: T1 is read first, as shown; T2
            // after, its new label last (the highest number).
            {"tres out, diez in; a new label pending in the domain set T2", removeTresAddDiez, "ny etikett", "T2",
             true, "tres"},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* a = m_host->open("UTF-8", &messages);
            varnu::IMultiDimData* p = a->openMultiDim("P");
            varnu::IFilter* filter = p->createFilter();
            filter->restrict(0, "one");
            varnu::IDataView* view = p->openView(filter);
            filter->close();
            varnu::ISetData* t0 = a->openSet("T0");
            varnu::ISetData* t1 = a->openSet("T1");
            varnu::ISetData* t2 = a->openSet("T2");
            const Texts t1Shown = labelsOf(t1);
            Texts t2Shown = labelsOf(t2);

            write(row.elsewhere);
            const bool inT2 = std::string(row.pendingIn) == "T2";
            if (*row.pending)
                (inT2 ? t2 : t0)->add(row.pending);
            if (inT2)
                t2Shown.push_back(row.pending);
            const int n1 = view->getIndexDomain(0)->getCardinality();
            const int n2 = view->getIndexDomain(1)->getCardinality();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, n1);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, inT2 ? 10 : 9, n2);
            std::vector<double> values;
            std::map<std::string, double> expected;
            for (int k = 0; k < n1 * n2; ++k) {
                const int i1 = row.rowMajor ? k / n2 : k % n1;
                const int i2 = row.rowMajor ? k % n2 : k / n1;
                const double value = 1000 + 10 * i1 + i2;
                values.push_back(value);
                if (!row.lost || t1Shown[size_t(i1)] != row.lost)
                    expected[t1Shown[size_t(i1)] + "," + t2Shown[size_t(i2)]] = value;
            }
            if (row.rowMajor)
                view->setValues(values.data(), n1 * n2);
            else
                view->setValuesCMO(values.data(), n1 * n2);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            a->updateData(0);
            const Texts reported = takeCodedTexts(messages);
            if (row.lost) {
                // One T1 label's entries, one for each of T2's.
                const std::string refused =
                    "5 P: " + std::to_string(n2) + " of " + std::to_string(n1 * n2) + " entries refused";
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), reported.size());
                CPPUNIT_ASSERT_MESSAGE(what + ": " + reported[0], reported[0].compare(0, refused.size(), refused) == 0);
            } else {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), reported);
            }

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            const std::map<std::string, double> read = valuesOf(fresh, "P", "one");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + shown(read), shown(expected), shown(read));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(freshMessages));
            m_host->close(fresh);
            for (varnu::IData* set : std::vector<varnu::IData*>{t0, t1, t2})
                set->close();
            view->close();
            p->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(a);
        }
    }

    // id2d over T0 x T1, whole: A walked both; another session changes T1;
    // A adds a new label to T0, the first domain set, whose walk runs the
    // flush that tells A of T1's change. T1 is read before that flush, as
    // A was shown it; T0 after, with its new label last (the highest
    // number). The values land where A meant them; the entries of the label
    // T1 lost are refused.
    void testWholeArrayReadsTheSetsItsFlushChangesFirst()
    {
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* a = m_host->open("UTF-8", &messages);
        varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
        varnu::ISetData* t0 = a->openSet("T0");
        varnu::ISetData* t1 = a->openSet("T1");
        Texts t0Shown = labelsOf(t0);
        const Texts t1Shown = labelsOf(t1);
        write(onSet("T1", [](varnu::ISetData* t) {
            t->remove("tres");
            t->add("diez");
        }));
        t0->add("nouveau champ");
        t0Shown.push_back("nouveau champ");
        const int n0 = id2d->getIndexDomain(0)->getCardinality();
        const int n1 = id2d->getIndexDomain(1)->getCardinality();
        CPPUNIT_ASSERT_EQUAL(10, n0);
        CPPUNIT_ASSERT_EQUAL(9, n1);
        std::vector<double> values;
        std::map<std::string, double> expected;
        for (int k = 0; k < n0 * n1; ++k) {
            const std::string& l0 = t0Shown[size_t(k / n1)];
            const std::string& l1 = t1Shown[size_t(k % n1)];
            values.push_back(100 + k);
            if (l1 != "tres")
                expected[l0 + "," + l1] = 100 + k;
        }
        id2d->setValues(values.data(), n0 * n1);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        a->updateData(0);
        const Texts reported = takeCodedTexts(messages);
        CPPUNIT_ASSERT_EQUAL(size_t(1), reported.size());
        CPPUNIT_ASSERT_MESSAGE(reported[0], reported[0].compare(0, 33, "5 id2d: 10 of 90 entries refused;") == 0);

        TestSupport::CollectingCallBack& freshMessages = callBack();
        varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
        const std::map<std::string, double> read = valuesOf(fresh, "id2d", nullptr);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(shown(read), shown(expected), shown(read));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(freshMessages));
        m_host->close(fresh);
        t0->close();
        t1->close();
        id2d->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(a);
    }

    // A session adds back a label that left S0 (the insert buffered) and
    // writes it at once: through the element scalar "best" (by label, by an
    // element object), through a scalar view. The write waits for the
    // insert it needs, whatever number the label has: the one it had (added
    // back in this or another case, after a remove that was sent or that
    // went with it in one buffer). A fresh session reads what was written.
    void testImmediateWriteSendsTheInsertItNeeds()
    {
        typedef std::function<void(varnu::ISession*)> Write;
        const auto bestByLabel = [](const char* label) {
            return [=](varnu::ISession* s) {
                varnu::IScalarData* best = s->openScalar("best");
                best->setValue(label);
                best->close();
            };
        };
        const auto bestByElement = [](const char* label) {
            return [=](varnu::ISession* s) {
                varnu::ISetData* s0 = s->openSet("S0");
                varnu::IElement* element = s0->createElement();
                element->setLabel(label);
                varnu::IScalarData* best = s->openScalar("best");
                best->setValue(element);
                best->close();
                element->close();
                s0->close();
            };
        };
        const auto removeElsewhere = [this](const char* set, const char* label) {
            write(onSet(set, [=](varnu::ISetData* s) { s->remove(label); }));
        };
        const struct {
            const char* what;
            // Run before the session under test opens (another session).
            std::function<void()> before;
            // The session's own steps, then its write.
            Step own;
            Write write;
            // What a fresh session reads: best, EP(one, uno) or
            // iP(seven, uno).
            const char* scalar;
            const char* expected;
        } rows[] = {
            {"seven removed elsewhere, added back to T0; best by label", [&] { removeElsewhere("S0", "seven"); },
             onSet("T0", [](varnu::ISetData* t0) { t0->add("seven"); }), bestByLabel("seven"), "best", "seven"},
            {"the same in another case", [&] { removeElsewhere("S0", "seven"); },
             onSet("T0", [](varnu::ISetData* t0) { t0->add("SEVEN"); }), bestByLabel("Seven"), "best", "seven"},
            {"the same by an element object", [&] { removeElsewhere("S0", "seven"); },
             onSet("S0", [](varnu::ISetData* s0) { s0->add("seven"); }), bestByElement("seven"), "best", "seven"},
            {"removed and added back by this session, sent between", [] {},
             [](varnu::ISession* s) {
                 onSet("S0", [](varnu::ISetData* s0) { s0->remove("seven"); })(s);
                 s->updateData(0);
                 onSet("T0", [](varnu::ISetData* t0) { t0->add("seven"); })(s);
             },
             bestByLabel("seven"), "best", "seven"},
            {"removed and added back by this session in one buffer", [] {},
             onSet("S0",
                   [](varnu::ISetData* s0) {
                       s0->remove("seven");
                       s0->add("seven");
                   }),
             bestByLabel("seven"), "best", "seven"},
            {"a scalar view's element value", [&] { removeElsewhere("S2", "tvao"); },
             onSet("T2", [](varnu::ISetData* t2) { t2->add("tvao"); }),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 varnu::IFilter* filter = ep->createFilter();
                 filter->restrict(0, "one");
                 filter->restrict(1, "uno");
                 varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(ep->openView(filter));
                 CPPUNIT_ASSERT(view);
                 view->setValue("tvao");
                 view->close();
                 filter->close();
                 ep->close();
             },
             "EP", "tvao"},
            {"a scalar view fixed to the label", [&] { removeElsewhere("S0", "seven"); },
             onSet("T0", [](varnu::ISetData* t0) { t0->add("seven"); }),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ip = s->openMultiDim("iP");
                 varnu::IFilter* filter = ip->createFilter();
                 filter->restrict(0, "seven");
                 filter->restrict(1, "uno");
                 varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(ip->openView(filter));
                 CPPUNIT_ASSERT(view);
                 view->setValue(77);
                 view->close();
                 filter->close();
                 ip->close();
             },
             "iP", "77"},
            {"a whole array over a view fixed to the label", [&] { removeElsewhere("S0", "seven"); },
             onSet("T0", [](varnu::ISetData* t0) { t0->add("seven"); }),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ip = s->openMultiDim("iP");
                 varnu::IFilter* filter = ip->createFilter();
                 filter->restrict(0, "seven");
                 varnu::IDataView* view = ip->openView(filter);
                 const std::vector<int> values(9, 77);
                 view->setValues(values.data(), 9);
                 view->close();
                 filter->close();
                 ip->close();
             },
             "iP", "77"},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            row.before();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            // Held open across the session's own steps: a set's close that
            // gives back the last reference would send its buffered insert
            // itself, and the steps' opens are then no more than another
            // reference.
            std::vector<varnu::IData*> opened{session->openScalar("best"), session->openSet("S0"),
                                              session->openSet("T0"), session->openSet("T2"),
                                              session->openMultiDim("EP"), session->openMultiDim("iP")};
            row.own(session);
            row.write(session);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            std::string read;
            if (std::string(row.scalar) == "best") {
                read = bestOf(fresh);
            } else if (std::string(row.scalar) == "iP") {
                varnu::IMultiDimData* ip = fresh->openMultiDim("iP");
                read = std::to_string(ip->getInt(tupleOf({"seven", "uno"})));
                ip->close();
            } else {
                varnu::IMultiDimData* ep = fresh->openMultiDim("EP");
                const varnu::IElement* value = ep->getElement(tupleOf({"one", "uno"}));
                read = value && value->getLabel() ? value->getLabel() : "(none)";
                ep->close();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(row.expected), read);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(freshMessages));
            m_host->close(fresh);
            for (varnu::IData* data : opened)
                data->close();
            m_host->close(session);
        }
    }

    // A session emptied a set and counted it (0); another session adds to
    // it since; the session's empty goes to the host all the same, and a
    // fresh session finds the set empty.
    void testEmptyReachesTheHostWhateverTheKeptCount()
    {
        const struct {
            const char* what;
            const char* set;
            std::function<void(varnu::ISetData*)> add;
        } rows[] = {
            {"a label subset", "T2", [](varnu::ISetData* t2) { t2->add("en"); }},
            {"a label root set", "S2", [](varnu::ISetData* s2) { s2->add("en"); }},
            {"an integer subset", "SubInt", [](varnu::ISetData* sub) { sub->add(4); }},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            varnu::ISetData* set = session->openSet(row.set);
            set->empty();
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, set->getCardinality());
            write(onSet(row.set, row.add));
            set->empty();
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            varnu::ISetData* seen = fresh->openSet(row.set);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, seen->getCardinality());
            seen->close();
            m_host->close(fresh);
            set->close();
            m_host->close(session);
        }
    }

    // The session's copy no longer holds a label another session added back
    // since (the copy was loaded while the label was out): the session's
    // remove reaches the host, by label and by element, and a fresh session
    // finds the label gone.
    void testRemoveReachesTheHostWhateverTheCopy()
    {
        const struct {
            const char* what;
            const char* set;
            // Another session: out, then (once the session loaded its copy)
            // back in.
            Step out;
            Step back;
            // The session's remove, on its set.
            std::function<void(varnu::ISession*, varnu::ISetData*)> remove;
            // Whether a fresh session's set holds it afterwards.
            std::function<bool(varnu::ISetData*)> holds;
        } rows[] = {
            {"a label subset, by label", "T0", onSet("T0", [](varnu::ISetData* t0) { t0->remove("two"); }),
             onSet("T0", [](varnu::ISetData* t0) { t0->add("two"); }),
             [](varnu::ISession*, varnu::ISetData* t0) { t0->remove("two"); },
             [](varnu::ISetData* t0) { return t0->contains("two"); }},
            {"a label root set, by label", "S0", onSet("S0", [](varnu::ISetData* s0) { s0->remove("two"); }),
             onSet("S0", [](varnu::ISetData* s0) { s0->add("two"); }),
             [](varnu::ISession*, varnu::ISetData* s0) { s0->remove("two"); },
             [](varnu::ISetData* s0) { return s0->contains("two"); }},
            {"a label root set, by an element held from before", "S0",
             onSet("S0", [](varnu::ISetData* s0) { s0->remove("two"); }),
             onSet("S0", [](varnu::ISetData* s0) { s0->add("two"); }),
             [this](varnu::ISession*, varnu::ISetData* s0) {
                 CPPUNIT_ASSERT(m_held);
                 s0->remove(m_held);
             },
             [](varnu::ISetData* s0) { return s0->contains("two"); }},
            {"an integer subset", "SubInt", onSet("SubInt", [](varnu::ISetData* sub) { sub->remove(4); }),
             onSet("SubInt", [](varnu::ISetData* sub) { sub->add(4); }),
             [](varnu::ISession*, varnu::ISetData* sub) { sub->remove(4); },
             [](varnu::ISetData* sub) { return sub->contains(4); }},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            varnu::ISetData* set = session->openSet(row.set);
            if (std::string(row.set) == "S0") {
                m_held = set->createElement();
                m_held->setLabel("two");
            }
            write(row.out);
            // The session learns what changed and loads its copy while the
            // label is out.
            learnWhatChanged(session);
            CPPUNIT_ASSERT_MESSAGE(what, !row.holds(set));
            write(row.back);
            row.remove(session, set);
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            varnu::ISetData* seen = fresh->openSet(row.set);
            CPPUNIT_ASSERT_MESSAGE(what, !row.holds(seen));
            seen->close();
            m_host->close(fresh);
            if (m_held)
                m_held->close();
            m_held = nullptr;
            set->close();
            m_host->close(session);
        }
    }

    // A session opened a set and has not asked its count; another session
    // adds to it. The session's first count answers the host's now, unless
    // the session loaded the set's contents (a membership test), whose
    // count came with them and stays with them until a change query reports
    // the set: then it answers the host's now.
    void testFirstCountIsTheHostsNow()
    {
        const auto contains = [](const char* label) {
            return [=](varnu::ISetData* set) { CPPUNIT_ASSERT(set->contains(label)); };
        };
        const auto containsInt = [](int value) {
            return [=](varnu::ISetData* set) { CPPUNIT_ASSERT(set->contains(value)); };
        };
        const struct {
            const char* what;
            const char* set;
            std::function<void(varnu::ISetData*)> use;
            // The first count, and the count after the change query.
            int first;
            int after;
        } rows[] = {
            {"a label subset, opened only", "T0", [](varnu::ISetData*) {}, 10, 10},
            {"a label subset, its contents loaded", "T0", contains("one"), 9, 10},
            {"a label root set, its table loaded", "S0", contains("one"), 20, 20},
            {"an integer subset, opened only", "SubInt", [](varnu::ISetData*) {}, 7, 7},
            {"an integer subset, its contents loaded", "SubInt", containsInt(2), 6, 7},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            varnu::ISetData* set = session->openSet(row.set);
            row.use(set);
            const bool integers = std::string(row.set) == "SubInt";
            write(onSet(row.set, [integers](varnu::ISetData* s) {
                if (integers)
                    s->add(40);
                else
                    s->add("zz3");
            }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.first, set->getCardinality());
            learnWhatChanged(session);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.after, set->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            set->close();
            m_host->close(session);
        }
    }

    // The session loaded T2, the range of EP; another session removes
    // 'tre' from T2. The session's copy still holds 'tre', so it takes an
    // element value of 'tre' and sends it with its other writes of EP: the
    // host refuses that entry alone, and the session reports it once, with
    // the count, at its next updateData; the other entries land. Buffered
    // writes, and a whole array over a view.
    void testElementValueTheRangeLostRefusesItsEntryOnly()
    {
        const struct {
            const char* what;
            std::function<void(varnu::IMultiDimData*)> write;
            const char* reported;
            // Tuples ('six', <label>) and the values a fresh session finds
            // there afterwards.
            std::map<std::string, std::string> landed;
        } rows[] = {
            {"buffered writes",
             [](varnu::IMultiDimData* ep) {
                 const char* const entries[][2] = {{"nueve", "tre"}, {"cuatro", "sex"}, {"uno", "en"}};
                 for (const auto& entry : entries) {
                     varnu::IElement* value = ep->createElementValue();
                     value->setLabel(entry[1]);
                     ep->setValue(tupleOf({"six", entry[0]}), value);
                     value->close();
                 }
             },
             "5 EP: 1 of 3 entries refused; the first: 'tre' is not an element of the range T2",
             {{"cuatro", "sex"}, {"uno", "en"}}},
            {"a whole array over a view",
             [](varnu::IMultiDimData* ep) {
                 varnu::IFilter* filter = ep->createFilter();
                 filter->restrict(0, "six");
                 varnu::IDataView* view = ep->openView(filter);
                 filter->close();
                 const std::vector<std::string> domain = labelsOf(const_cast<varnu::ISetData*>(view->getIndexDomain(0)));
                 std::vector<std::string> values(domain.size(), "sex");
                 values[0] = "tre";
                 view->setValues(values.data(), static_cast<int>(values.size()));
                 view->close();
             },
             nullptr, {{"dos", "sex"}, {"nueve", "sex"}}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            varnu::IMultiDimData* ep = session->openMultiDim("EP");
            varnu::ISetData* t2 = session->openSet("T2");
            CPPUNIT_ASSERT_MESSAGE(what, t2->contains("tre"));
            write(onSet("T2", [](varnu::ISetData* t2) { t2->remove("tre"); }));
            row.write(ep);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            session->updateData(0);
            const Texts reported = takeCodedTexts(messages);

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            varnu::IMultiDimData* seen = fresh->openMultiDim("EP");
            for (const auto& entry : row.landed) {
                const varnu::IElement* value = seen->getElement(tupleOf({"six", entry.first}));
                CPPUNIT_ASSERT_MESSAGE(what + ": " + entry.first, value && value->getLabel());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + entry.first, entry.second, std::string(value->getLabel()));
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(freshMessages));
            seen->close();
            m_host->close(fresh);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), reported.size());
            if (row.reported) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(row.reported), reported[0]);
            } else {
                const std::string counted = "5 EP: 1 of ";
                CPPUNIT_ASSERT_MESSAGE(reported[0], reported[0].compare(0, counted.size(), counted) == 0 &&
                                                        reported[0].find(" entries refused; the first: 'tre' is not an "
                                                                         "element of the range T2") != std::string::npos);
            }
            t2->close();
            ep->close();
            m_host->close(session);
        }
    }

private:
    // The session asks what changed: a write of its own, then updateData.
    static void learnWhatChanged(varnu::ISession* session)
    {
        varnu::IScalarData* waitMs = session->openScalar("waitMs");
        waitMs->setValue(0);
        waitMs->setValue(1);
        waitMs->close();
        session->updateData(0);
    }

    varnu::IElement* m_held = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(StaleCopyWritesE2eTest);
