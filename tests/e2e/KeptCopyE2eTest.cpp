// What a session keeps of the host (label tables, set contents, counts,
// values) serves its reads; it decides no write and refuses nothing the host
// holds, and what the host refused of one write stops no other operation.
// Two sessions on one stand-in host: the other changes the project while
// the first holds copies from before.
#include "KeptHostFixture.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using E2e::labelsOf;
using E2e::onSet;
using E2e::tupleOf;
using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;
typedef std::function<void(varnu::ISession*)> Step;

// The integers of an integer set's elements, in its order.
std::vector<int> integersOf(varnu::ISetData* set)
{
    std::vector<int> values;
    varnu::ISetIterator* it = set->createIterator();
    CPPUNIT_ASSERT(it);
    while (it->next())
        values.push_back(it->element()->getIntLabel());
    it->close();
    return values;
}

// The entries of a double identifier as a fresh session's iteration reads
// them: "<label or integer>,<...>" to value.
std::map<std::string, double> entriesOf(varnu::ISession* session, const char* identifier)
{
    std::map<std::string, double> entries;
    varnu::IMultiDimData* data = session->openMultiDim(identifier);
    varnu::IIterator* it = data->createIterator(nullptr, 1000);
    CPPUNIT_ASSERT(it);
    while (it->next()) {
        const varnu::ITuple* tuple = it->tuple();
        std::string key;
        for (int i = 0; i < tuple->getDimension(); ++i) {
            const varnu::IElement* e = tuple->getElement(i);
            const char* label = e->getLabel();
            key += (i ? "," : "") + (label ? std::string(label) : std::to_string(e->getIntLabel()));
        }
        entries[key] = it->asDouble();
    }
    it->close();
    data->close();
    return entries;
}

// The labels an element identifier holds, "<t0>,<t1>" to the label.
std::map<std::string, std::string> elementEntriesOf(varnu::ISession* session, const char* identifier)
{
    std::map<std::string, std::string> entries;
    varnu::IMultiDimData* data = session->openMultiDim(identifier);
    varnu::IIterator* it = data->createIterator(nullptr, 1000);
    CPPUNIT_ASSERT(it);
    while (it->next()) {
        const varnu::ITuple* tuple = it->tuple();
        entries[std::string(tuple->getElement(0)->getLabel()) + "," + tuple->getElement(1)->getLabel()] =
            it->asElement()->getLabel();
    }
    it->close();
    data->close();
    return entries;
}

// The refused entries the messages count, summed ("... n of m entries
// refused ..."; a flush of one entry refused says only why: one), and how
// many messages refuse some.
struct RefusedCount {
    long long refused = 0;
    long long of = 0;
    int messages = 0;
};

RefusedCount refusedIn(const Texts& texts)
{
    static const std::regex counted("([0-9]+) of ([0-9]+) entries refused");
    RefusedCount count;
    for (const std::string& text : texts) {
        std::smatch match;
        if (std::regex_search(text, match, counted)) {
            count.refused += std::stoll(match[1]);
            count.of += std::stoll(match[2]);
            ++count.messages;
        } else if (text.find("is not in the domain set") != std::string::npos) {
            ++count.refused;
            ++count.of;
            ++count.messages;
        }
    }
    return count;
}

std::string joined(const Texts& texts)
{
    std::ostringstream out;
    for (const std::string& text : texts)
        out << "[" << text << "] ";
    return out.str();
}

// A view of data with its first position fixed to label.
varnu::IDataView* fixedView(varnu::IMultiDimData* data, const char* label)
{
    varnu::IFilter* filter = data->createFilter();
    filter->restrict(0, label);
    varnu::IDataView* view = data->openView(filter);
    filter->close();
    CPPUNIT_ASSERT(view);
    return view;
}

// A scalar view of data at (first, second).
varnu::IScalarDataView* scalarView(varnu::IMultiDimData* data, const char* first, const char* second)
{
    varnu::IFilter* filter = data->createFilter();
    filter->restrict(0, first);
    filter->restrict(1, second);
    varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(data->openView(filter));
    filter->close();
    CPPUNIT_ASSERT(view);
    return view;
}

} // namespace

class KeptCopyE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(KeptCopyE2eTest);
    CPPUNIT_TEST(testEveryDecisionTheCopyTakes);
    CPPUNIT_TEST(testACountIsNoLoad);
    CPPUNIT_TEST(testViewEmptyGoesWhateverItsCount);
    CPPUNIT_TEST(testRefusalOfAnEarlierWriteStopsNoOperation);
    CPPUNIT_TEST(testNamedWritesLookOnTheHost);
    CPPUNIT_TEST(testWholeArrayTakesTheCountsTheSessionAnswers);
    CPPUNIT_TEST(testMissingLabelIsHeldUntilAChangeReport);
    CPPUNIT_TEST(testOwnWritesStayAfterAFlushTimeOut);
    CPPUNIT_TEST(testRefusalCountsTheEntriesTheWriteSent);
    CPPUNIT_TEST(testLongListKeepsTheValuesOfMembersAnotherSessionAdded);
    CPPUNIT_TEST(testLookupAfterTheTableAskedForAtTheOpen);
    CPPUNIT_TEST_SUITE_END();

public:
    // One row for every decision the session's copies take
    // (docs/kept-copy.md): the session loads what the row needs, another
    // session changes the host, and the session's next call answers from
    // its copy where the copy decides, or from the host where the host
    // does (its writes land there). No row reports anything.
    void testEveryDecisionTheCopyTakes()
    {
        struct Row {
            const char* what;
            const char* decision;
            // The session's calls before the other session's change.
            std::function<void(varnu::ISession*)> before;
            Step elsewhere;
            // The session's call after it: its answer, as text.
            std::function<std::string(varnu::ISession*)> after;
            std::string expected;
            // What a fresh session reads afterwards ("" for nothing to read).
            std::function<std::string(varnu::ISession*)> readBack;
            std::string readBackExpected;
        };
        const auto count = [](const char* set) {
            return [set](varnu::ISession* s) {
                varnu::ISetData* d = s->openSet(set);
                const int n = d->getCardinality();
                d->close();
                return std::to_string(n);
            };
        };
        const auto walk = [](const char* set) {
            return [set](varnu::ISession* s) {
                varnu::ISetData* d = s->openSet(set);
                const Texts labels = labelsOf(d);
                d->close();
                return std::to_string(labels.size());
            };
        };
        const auto contains = [](const char* set, const char* label) {
            return [set, label](varnu::ISession* s) {
                varnu::ISetData* d = s->openSet(set);
                const bool in = d->contains(label);
                d->close();
                return std::string(in ? "in" : "out");
            };
        };
        const auto readId2d = [](const char* first, const char* second) {
            return [first, second](varnu::ISession* s) {
                varnu::IMultiDimData* d = s->openMultiDim("id2d");
                std::ostringstream out;
                out << d->getDouble(tupleOf({first, second}));
                d->close();
                return out.str();
            };
        };
        const auto countScalar = [](varnu::ISession* s) {
            varnu::IScalarData* c = s->openScalar("count");
            const int v = c->asInt();
            c->close();
            return std::to_string(v);
        };
        const auto writeId2d = [](const char* first, const char* second, double value) {
            return [=](varnu::ISession* s) {
                varnu::IMultiDimData* d = s->openMultiDim("id2d");
                d->setValue(tupleOf({first, second}), value);
                d->close();
            };
        };
        const auto addTo = [](const char* set, const char* label) { return onSet(set, [label](varnu::ISetData* d) { d->add(label); }); };
        const auto both = [](const Step& a, const Step& b) {
            return [=](varnu::ISession* s) {
                a(s);
                b(s);
            };
        };
        const Row rows[] = {
            {"a root set's count, once asked", "answersCount", count("S0"), addTo("S0", "zz1"), count("S0"), "19",
             count("S0"), "20"},
            {"a subset's count, its contents never loaded", "answersCount", count("T0"), addTo("T0", "ten"),
             count("T0"), "10", nullptr, ""},
            {"a subset's count with its contents", "answersCount", walk("T0"), addTo("T0", "ten"), count("T0"), "9",
             nullptr, ""},
            {"a subset's walk", "answersContents", walk("T0"), addTo("T0", "ten"), walk("T0"), "9", nullptr, ""},
            {"contains of a label the table lacks", "answersMembership", contains("S0", "zz2"), addTo("S0", "zz2"),
             contains("S0", "zz2"), "out", contains("S0", "zz2"), "in"},
            {"a number beyond the table, in an iteration", "looksBeyondTable", walk("S0"),
             both(addTo("T0", "zz3"), writeId2d("zz3", "uno", 1.5)),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* d = s->openMultiDim("id2d");
                 varnu::IIterator* it = d->createIterator(100);
                 std::string found = "none";
                 while (it && it->next()) {
                     if (it->asDouble() == 1.5)
                         found = it->tuple()->getElement(0)->getLabel();
                 }
                 if (it)
                     it->close();
                 d->close();
                 return found;
             },
             "zz3", nullptr, ""},
            {"a scalar's value", "answersValue", countScalar,
             [](varnu::ISession* s) {
                 varnu::IScalarData* c = s->openScalar("count");
                 c->setValue(9);
                 c->close();
             },
             countScalar, "7", countScalar, "9"},
            {"a read through a tuple's setters of an element others added", "holdsNamed", walk("T0"),
             both(addTo("T0", "ten"), writeId2d("ten", "uno", 2.5)),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* d = s->openMultiDim("id2d");
                 varnu::ITuple* t = d->createTuple();
                 t->getElement(0)->setLabel("ten");
                 t->getElement(1)->setLabel("uno");
                 std::ostringstream out;
                 out << d->getDouble(t);
                 t->close();
                 d->close();
                 return out.str();
             },
             "2.5", nullptr, ""},
            {"a read by a label new to the session's table", "labelNumber", walk("S0"),
             both(addTo("T0", "zz4"), writeId2d("zz4", "uno", 3.5)), readId2d("zz4", "uno"), "3.5", nullptr, ""},
            {"a filter fixed to an element others added", "holdsLabel", walk("T0"), addTo("T0", "ten"),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* d = s->openMultiDim("id2d");
                 varnu::IDataView* v = fixedView(d, "ten");
                 v->setValue(tupleOf({"dos"}), 4.5);
                 v->close();
                 d->close();
                 return std::string("written");
             },
             "written", readId2d("ten", "dos"), "4.5"},
            {"an add of an element the copy holds", "addIsSkipped", walk("T0"),
             onSet("T0", [](varnu::ISetData* d) { d->remove("one"); }),
             [](varnu::ISession* s) {
                 varnu::ISetData* d = s->openSet("T0");
                 d->add("one");
                 d->close();
                 return std::string("added");
             },
             "added", contains("T0", "one"), "out"},
            {"a scalar write of the value last read", "scalarWriteIsSkipped", countScalar,
             [](varnu::ISession* s) {
                 varnu::IScalarData* c = s->openScalar("count");
                 c->setValue(9);
                 c->close();
             },
             [](varnu::ISession* s) {
                 varnu::IScalarData* c = s->openScalar("count");
                 c->setValue(7);
                 c->close();
                 return std::string("written");
             },
             "written", countScalar, "9"},
        };
        for (const Row& row : rows) {
            const std::string what = std::string(row.decision) + ": " + row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* a = m_host->open("UTF-8", &messages);
            // Held open: the session's copies stay with the sets and
            // identifiers it holds.
            varnu::ISetData* s0 = a->openSet("S0");
            varnu::ISetData* t0 = a->openSet("T0");
            varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
            varnu::IScalarData* countHeld = a->openScalar("count");
            row.before(a);
            write(row.elsewhere);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.expected, row.after(a));
            a->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            if (row.readBack) {
                TestSupport::CollectingCallBack& freshMessages = callBack();
                varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.readBackExpected, row.readBack(fresh));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(freshMessages));
                m_host->close(fresh);
            }
            countHeld->close();
            id2d->close();
            t0->close();
            s0->close();
            m_host->close(a);
        }
    }

    // Another session empties a subset, or the session empties it itself;
    // the session counts it (0). The other then adds two elements and a
    // value over one of them. Without asking what changed, the session's
    // first walk, membership test, read by label and the iteration's own
    // tuple all find them: the count was no load of the contents.
    void testACountIsNoLoad()
    {
        const struct {
            const char* what;
            const char* set;
            bool integers;
            bool emptiedHere;
        } rows[] = {
            {"a label subset another session emptied", "T1", false, false},
            {"a label subset the session emptied", "T1", false, true},
            {"an integer subset another session emptied", "SubInt", true, false},
            {"an integer subset the session emptied", "SubInt", true, true},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            if (!row.emptiedHere)
                write(onSet(row.set, [](varnu::ISetData* s) { s->empty(); }));
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* a = m_host->open("UTF-8", &messages);
            varnu::ISetData* set = a->openSet(row.set);
            // iP: integers over T0 x T1; iX: doubles over SubInt x T0.
            varnu::IMultiDimData* data = a->openMultiDim(row.integers ? "iX" : "iP");
            if (row.emptiedHere)
                set->empty();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, set->getCardinality());

            write([&](varnu::ISession* b) {
                onSet(row.set, [&](varnu::ISetData* s) {
                    if (row.integers) {
                        s->add(4);
                        s->add(6);
                    } else {
                        s->add("dos");
                        s->add("tres");
                    }
                })(b);
                varnu::IMultiDimData* other = b->openMultiDim(row.integers ? "iX" : "iP");
                if (row.integers) {
                    varnu::Tuple t;
                    t.add(4);
                    t.add("one");
                    other->setValue(t, 5.0);
                } else {
                    other->setValue(tupleOf({"one", "dos"}), 5);
                }
                other->close();
            });

            varnu::Tuple at;
            if (row.integers) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (std::vector<int>{4, 6}), integersOf(set));
                CPPUNIT_ASSERT_MESSAGE(what, set->contains(4));
                at.add(4);
                at.add("one");
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 5.0, data->getDouble(at));
            } else {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (Texts{"dos", "tres"}), labelsOf(set));
                CPPUNIT_ASSERT_MESSAGE(what, set->contains("dos"));
                at = tupleOf({"one", "dos"});
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 5, data->getInt(at));
            }
            // The iteration's own tuple of that entry is valid.
            varnu::IIterator* it = data->createIterator(nullptr, 100);
            CPPUNIT_ASSERT_MESSAGE(what, it);
            bool found = false;
            while (it->next()) {
                const varnu::ITuple* tuple = it->tuple();
                const varnu::IElement* first = tuple->getElement(row.integers ? 0 : 1);
                const bool match = row.integers ? first->getIntLabel() == 4 : std::string(first->getLabel()) == "dos";
                if (!match)
                    continue;
                found = true;
                CPPUNIT_ASSERT_MESSAGE(what, data->tupleValid(tuple));
            }
            it->close();
            CPPUNIT_ASSERT_MESSAGE(what, found);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            data->close();
            set->close();
            m_host->close(a);
        }
    }

    // A view of id2d fixed to 'three' counts 0 (or the session emptied the
    // whole identifier, which its views count as 0); another session then
    // writes into that slice. The view's empty() reaches the host all the
    // same: the other's entries are gone, the rest stays.
    void testViewEmptyGoesWhateverItsCount()
    {
        const struct {
            const char* what;
            bool emptyIdentifierFirst;
            // (four, nueve) 3 of the demo project, unless emptied.
            std::map<std::string, double> after;
        } rows[] = {
            {"the view counted 0", false, {{"four,nueve", 3.0}}},
            {"the identifier emptied first", true, {}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* a = m_host->open("UTF-8", &messages);
            varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
            varnu::IDataView* three = fixedView(id2d, "three");
            if (row.emptyIdentifierFirst)
                id2d->empty();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, three->getCardinality());
            write([](varnu::ISession* b) {
                varnu::IMultiDimData* other = b->openMultiDim("id2d");
                other->setValue(tupleOf({"three", "uno"}), 5.0);
                other->setValue(tupleOf({"three", "dos"}), 6.0);
                other->close();
            });
            three->empty();
            a->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            const std::map<std::string, double> entries = entriesOf(fresh, "id2d");
            CPPUNIT_ASSERT_MESSAGE(what, entries == row.after);
            m_host->close(fresh);
            three->close();
            id2d->close();
            m_host->close(a);
        }
    }

    // The session writes id2d(three, uno) through a view fixed to 'three'
    // after another session removed 'three' from T0, and sends it (the
    // view's flush()): the host refuses that entry. Whatever the session
    // does next with id2d waits for that flush first; every such operation
    // does its own work (a read answers the host's value, a write lands),
    // and the refusal is reported exactly once, by the operation after its
    // work or by the next updateData. A value iteration, which reads
    // whatever entries the identifier holds, fails on it instead (as it
    // fails on entries its own flush found refused).
    void testRefusalOfAnEarlierWriteStopsNoOperation()
    {
        struct Objects {
            varnu::ISession* session;
            varnu::IMultiDimData* id2d;
            varnu::IDataView* three;
            varnu::IDataView* one;
            varnu::IDataView* four;
            varnu::IScalarDataView* fourNueve;
            double read = 0;
            int count = 0;
        };
        typedef std::function<void(Objects&)> Operation;
        // 81 values for T0 x T1 as the session counts it (its copy of T0
        // still holds 'three'): the host refuses the nine of 'three'.
        const auto wholeArray = [](bool rowMajor) {
            return [rowMajor](Objects& o) {
                std::vector<double> values(81, 0.0);
                for (int k = 0; k < 81; ++k)
                    values[size_t(k)] = 100 + k;
                if (rowMajor)
                    o.id2d->setValues(values.data(), 81);
                else
                    o.id2d->setValuesCMO(values.data(), 81);
            };
        };
        typedef std::function<void(Objects&, const std::map<std::string, double>&)> Check;
        const Check wholeArrayLanded = [](Objects&, const std::map<std::string, double>& entries) {
            // 8 x 9 entries, none of 'three'.
            CPPUNIT_ASSERT_EQUAL(size_t(72), entries.size());
            CPPUNIT_ASSERT(entries.count("four,nueve"));
        };
        const struct {
            const char* what;
            Operation operation;
            // The entries the host refused in all (the earlier one, and the
            // operation's own of 'three').
            long long refused;
            Check check;
            // The operation fails on the refusal itself.
            bool fails = false;
        } rows[] = {
            {"getDouble by varnu::Tuple", [](Objects& o) { o.read = o.id2d->getDouble(tupleOf({"four", "nueve"})); }, 1,
             [](Objects& o, const std::map<std::string, double>&) { CPPUNIT_ASSERT_EQUAL(3.0, o.read); }},
            {"getDouble by ITuple",
             [](Objects& o) {
                 varnu::ITuple* t = o.id2d->createTuple();
                 t->setTuple(tupleOf({"four", "nueve"}));
                 o.read = o.id2d->getDouble(t);
                 t->close();
             },
             1, [](Objects& o, const std::map<std::string, double>&) { CPPUNIT_ASSERT_EQUAL(3.0, o.read); }},
            {"getCardinality", [](Objects& o) { o.count = o.id2d->getCardinality(); }, 1,
             [](Objects& o, const std::map<std::string, double>&) { CPPUNIT_ASSERT_EQUAL(1, o.count); }},
            {"a scalar view's read", [](Objects& o) { o.read = o.fourNueve->asDouble(); }, 1,
             [](Objects& o, const std::map<std::string, double>&) { CPPUNIT_ASSERT_EQUAL(3.0, o.read); }},
            {"a scalar view's count", [](Objects& o) { o.count = o.fourNueve->getCardinality(); }, 1,
             [](Objects& o, const std::map<std::string, double>&) { CPPUNIT_ASSERT_EQUAL(1, o.count); }},
            {"a scalar view's write", [](Objects& o) { o.fourNueve->setValue(8.5); }, 1,
             [](Objects&, const std::map<std::string, double>& entries) {
                 CPPUNIT_ASSERT_EQUAL(8.5, entries.at("four,nueve"));
             }},
            {"setValues", wholeArray(true), 10, wholeArrayLanded},
            {"setValuesCMO", wholeArray(false), 10, wholeArrayLanded},
            {"a write through another view", [](Objects& o) { o.one->setValue(tupleOf({"uno"}), 7.0); }, 1,
             [](Objects&, const std::map<std::string, double>& entries) {
                 CPPUNIT_ASSERT_EQUAL(7.0, entries.at("one,uno"));
             }},
            {"flush() of another view",
             [](Objects& o) {
                 o.one->setValue(tupleOf({"dos"}), 7.5);
                 o.one->flush();
             },
             1,
             [](Objects&, const std::map<std::string, double>& entries) {
                 CPPUNIT_ASSERT_EQUAL(7.5, entries.at("one,dos"));
             }},
            {"sync()",
             [](Objects& o) {
                 o.id2d->setValue(tupleOf({"two", "dos"}), 6.5);
                 o.id2d->sync();
             },
             1,
             [](Objects&, const std::map<std::string, double>& entries) {
                 CPPUNIT_ASSERT_EQUAL(6.5, entries.at("two,dos"));
             }},
            {"the close of another view holding writes",
             [](Objects& o) {
                 o.one->setValue(tupleOf({"tres"}), 5.5);
                 o.one->close();
                 o.one = nullptr;
             },
             1,
             [](Objects&, const std::map<std::string, double>& entries) {
                 CPPUNIT_ASSERT_EQUAL(5.5, entries.at("one,tres"));
             }},
            {"the identifier's close holding writes",
             [](Objects& o) {
                 o.id2d->setValue(tupleOf({"two", "tres"}), 4.5);
                 // The views first: the identifier's close ends them.
                 o.one->close();
                 o.four->close();
                 o.fourNueve->close();
                 o.three->close();
                 o.one = o.four = o.three = nullptr;
                 o.fourNueve = nullptr;
                 o.id2d->close();
                 o.id2d = nullptr;
             },
             1,
             [](Objects&, const std::map<std::string, double>& entries) {
                 CPPUNIT_ASSERT_EQUAL(4.5, entries.at("two,tres"));
             }},
            {"a view's empty", [](Objects& o) { o.four->empty(); }, 1,
             [](Objects&, const std::map<std::string, double>& entries) { CPPUNIT_ASSERT(entries.empty()); }},
            {"the identifier's empty", [](Objects& o) { o.id2d->empty(); }, 1,
             [](Objects&, const std::map<std::string, double>& entries) { CPPUNIT_ASSERT(entries.empty()); }},
            {"a value iteration",
             [](Objects& o) {
                 varnu::IIterator* it = o.id2d->createIterator(100);
                 o.count = it ? 1 : 0;
                 if (it)
                     it->close();
             },
             1, [](Objects& o, const std::map<std::string, double>&) { CPPUNIT_ASSERT_EQUAL(0, o.count); }, true},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            Objects o;
            o.session = m_host->open("UTF-8", &messages);
            o.id2d = o.session->openMultiDim("id2d");
            o.three = fixedView(o.id2d, "three");
            o.one = fixedView(o.id2d, "one");
            o.four = fixedView(o.id2d, "four");
            o.fourNueve = scalarView(o.id2d, "four", "nueve");
            write(onSet("T0", [](varnu::ISetData* t0) { t0->remove("three"); }));
            o.three->setValue(tupleOf({"uno"}), 9.5);
            CPPUNIT_ASSERT_MESSAGE(what, o.three->flush());

            row.operation(o);
            const Texts byTheOperation = takeCodedTexts(messages);
            o.session->updateData(0);
            Texts all = byTheOperation;
            for (const std::string& text : takeCodedTexts(messages))
                all.push_back(text);
            const RefusedCount refused = refusedIn(all);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + joined(all), row.refused, refused.refused);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + joined(all), size_t(refused.messages), all.size());
            if (row.fails)
                CPPUNIT_ASSERT_MESSAGE(what + ": " + joined(all), refusedIn(byTheOperation).refused == 1);

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            const std::map<std::string, double> entries = entriesOf(fresh, "id2d");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(0), entries.count("three,uno"));
            row.check(o, entries);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(freshMessages));
            m_host->close(fresh);
            for (varnu::IVarnuObject* view : std::vector<varnu::IVarnuObject*>{o.three, o.one, o.four, o.fourNueve}) {
                if (view)
                    view->close();
            }
            if (o.id2d)
                o.id2d->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(o.session);
        }
    }

    // The session walked T0 and T2; another session adds 'ten' (a label of
    // S0 the session's table knows) to T0 and 'tio' to T2. Without asking
    // what changed, the session's writes naming them look for them on the
    // host before they would refuse them: by label, through a varnu::Tuple,
    // through a tuple's setters, as an element value, in a whole array of
    // element values in one call and in several. Everything lands, and
    // nothing is reported.
    void testNamedWritesLookOnTheHost()
    {
        typedef std::function<void(varnu::ISession*)> Write;
        const struct {
            const char* what;
            // The demo's T1 gets 100 labels more first: a whole array of EP
            // fills more than one small call.
            bool largeT1;
            Write write;
            // What a fresh session reads afterwards: id2d, iP, EP entries.
            std::function<void(varnu::ISession*)> check;
        } rows[] = {
            {"id2d by label", false,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
                 id2d->setValue(tupleOf({"ten", "dos"}), 7.5);
                 id2d->close();
             },
             [](varnu::ISession* f) { CPPUNIT_ASSERT_EQUAL(7.5, entriesOf(f, "id2d").at("ten,dos")); }},
            {"id2d through a tuple's setters", false,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
                 varnu::ITuple* t = id2d->createTuple();
                 t->getElement(0)->setLabel("ten");
                 t->getElement(1)->setLabel("uno");
                 id2d->setValue(t, 2.5);
                 t->close();
                 id2d->close();
             },
             [](varnu::ISession* f) { CPPUNIT_ASSERT_EQUAL(2.5, entriesOf(f, "id2d").at("ten,uno")); }},
            {"iP by label", false,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* ip = a->openMultiDim("iP");
                 ip->setValue(tupleOf({"ten", "uno"}), 4);
                 ip->close();
             },
             [](varnu::ISession* f) {
                 varnu::IMultiDimData* ip = f->openMultiDim("iP");
                 CPPUNIT_ASSERT_EQUAL(4, ip->getInt(tupleOf({"ten", "uno"})));
                 ip->close();
             }},
            {"an element value by label", false,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* ep = a->openMultiDim("EP");
                 ep->setValue(tupleOf({"one", "uno"}), "tio");
                 ep->close();
             },
             [](varnu::ISession* f) { CPPUNIT_ASSERT_EQUAL(std::string("tio"), elementEntriesOf(f, "EP").at("one,uno")); }},
            {"an element object's label", false,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* ep = a->openMultiDim("EP");
                 varnu::IElement* value = ep->createElementValue();
                 value->setLabel("tio");
                 ep->setValue(tupleOf({"one", "dos"}), value);
                 value->close();
                 ep->close();
             },
             [](varnu::ISession* f) { CPPUNIT_ASSERT_EQUAL(std::string("tio"), elementEntriesOf(f, "EP").at("one,dos")); }},
            {"a filter and a scalar view by label", false,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
                 varnu::IScalarDataView* view = scalarView(id2d, "ten", "tres");
                 view->setValue(1.5);
                 view->close();
                 id2d->close();
             },
             [](varnu::ISession* f) { CPPUNIT_ASSERT_EQUAL(1.5, entriesOf(f, "id2d").at("ten,tres")); }},
            {"a whole array of element values, one call", false,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* ep = a->openMultiDim("EP");
                 const int n = ep->getIndexDomain(0)->getCardinality() * ep->getIndexDomain(1)->getCardinality();
                 std::vector<std::string> values(size_t(n), "sex");
                 values.back() = "tio";
                 ep->setValues(values.data(), n);
                 ep->close();
             },
             [](varnu::ISession* f) {
                 const std::map<std::string, std::string> entries = elementEntriesOf(f, "EP");
                 CPPUNIT_ASSERT_EQUAL(size_t(81), entries.size());
                 CPPUNIT_ASSERT_EQUAL(std::string("tio"), entries.at("nine,nueve"));
                 CPPUNIT_ASSERT_EQUAL(std::string("sex"), entries.at("one,uno"));
             }},
            {"a whole array of element values, several calls", true,
             [](varnu::ISession* a) {
                 varnu::IMultiDimData* ep = a->openMultiDim("EP");
                 const int n = ep->getIndexDomain(0)->getCardinality() * ep->getIndexDomain(1)->getCardinality();
                 CPPUNIT_ASSERT_EQUAL(981, n);
                 std::vector<std::string> values(size_t(n), "sex");
                 values[size_t(n / 2)] = "tio";
                 ep->setValues(values.data(), n);
                 ep->close();
             },
             [](varnu::ISession* f) {
                 const std::map<std::string, std::string> entries = elementEntriesOf(f, "EP");
                 CPPUNIT_ASSERT_EQUAL(size_t(981), entries.size());
                 int tio = 0;
                 for (const auto& entry : entries)
                     tio += entry.second == "tio" ? 1 : entry.second == "sex" ? 0 : 1000;
                 CPPUNIT_ASSERT_EQUAL(1, tio);
             }},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            if (row.largeT1) {
                write(onSet("T1", [](varnu::ISetData* t1) {
                    std::vector<std::string> labels;
                    for (int i = 0; i < 100; ++i)
                        labels.push_back("more" + std::to_string(i));
                    std::vector<const char*> list;
                    for (const std::string& label : labels)
                        list.push_back(label.c_str());
                    t1->appendLabels(list.data(), int(list.size()));
                }));
            }
            TestSupport::CollectingCallBack& messages = callBack();
            // Small calls: a whole array of EP over 981 tuples takes four.
            varnu::ISession* a = m_host->open("UTF-8", &messages, "{\"maxFrameSize\": 4096}");
            varnu::ISetData* t0 = a->openSet("T0");
            varnu::ISetData* t1 = a->openSet("T1");
            varnu::ISetData* t2 = a->openSet("T2");
            const Texts t0Before = labelsOf(t0);
            labelsOf(t1);
            labelsOf(t2);
            write([](varnu::ISession* b) {
                onSet("T0", [](varnu::ISetData* s) { s->add("ten"); })(b);
                onSet("T2", [](varnu::ISetData* s) { s->add("tio"); })(b);
            });
            row.write(a);
            a->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            row.check(fresh);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(freshMessages));
            m_host->close(fresh);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(9), t0Before.size());
            for (varnu::ISetData* set : {t0, t1, t2})
                set->close();
            m_host->close(a);
        }
    }

    // The session counts id2d's domain (9 x 9); another session adds 'xb'
    // to T1. The count the session answers now is the one a whole array
    // must have, and the array lands where the session's walk of the
    // domain puts it: a subset whose contents the session never loaded
    // answers the host's count (9 x 10); one it walked keeps its walk and
    // count (9 x 9) until a change query, and 'xb' gets no value.
    void testWholeArrayTakesTheCountsTheSessionAnswers()
    {
        const struct {
            const char* what;
            bool walkedFirst;
            int t1Count;
        } rows[] = {
            {"T1 counted, never walked", false, 10},
            {"T1 walked", true, 9},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* a = m_host->open("UTF-8", &messages);
            varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
            varnu::ISetData* t1 = const_cast<varnu::ISetData*>(id2d->getIndexDomain(1));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, id2d->getIndexDomain(0)->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, t1->getCardinality());
            Texts walked;
            if (row.walkedFirst)
                walked = labelsOf(t1);
            write(onSet("T1", [](varnu::ISetData* s) { s->add("xb"); }));
            const int n0 = id2d->getIndexDomain(0)->getCardinality();
            const int n1 = t1->getCardinality();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9, n0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.t1Count, n1);
            std::vector<double> values;
            for (int k = 0; k < n0 * n1; ++k)
                values.push_back(1000 + k);
            id2d->setValues(values.data(), n0 * n1);
            a->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            const std::map<std::string, double> entries = entriesOf(fresh, "id2d");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(n0 * n1), entries.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1000.0, entries.at("one,uno"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.walkedFirst ? 0u : 1u, unsigned(entries.count("one,xb")));
            if (row.walkedFirst)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1000.0 + 8, entries.at("one," + walked.back()));
            m_host->close(fresh);
            id2d->close();
            m_host->close(a);
        }
    }

    // A read or a write naming a label the root set does not hold loads the
    // root set's table again before it refuses; the answer is then held for
    // that label until a change report names the root set, so that a list
    // of labels some of which are gone costs one load of the table for
    // each, not one for every read. A label another session added meanwhile
    // is found by its first lookup; a label held as missing is found once
    // the session asked what changed.
    void testMissingLabelIsHeldUntilAChangeReport()
    {
        restartHost();
        waitTakesNoTime();
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* a = m_host->open("UTF-8", &messages);
        varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
        varnu::IProcedure* wait = a->openProcedure("Wait");
        const std::string refused = "5 T0: The label 'zz' does not exist in the root set.";
        CPPUNIT_ASSERT_EQUAL(0.0, id2d->getDouble(tupleOf({"zz", "uno"})));
        CPPUNIT_ASSERT_EQUAL(Texts{refused}, takeCodedTexts(messages));
        write([](varnu::ISession* b) {
            onSet("T0", [](varnu::ISetData* s) {
                s->add("zz");
                s->add("yy");
            })(b);
            varnu::IMultiDimData* other = b->openMultiDim("id2d");
            other->setValue(tupleOf({"zz", "uno"}), 4.0);
            other->setValue(tupleOf({"yy", "uno"}), 5.0);
            other->close();
        });
        // Held: the same answer, no load; a write naming it alike.
        CPPUNIT_ASSERT_EQUAL(0.0, id2d->getDouble(tupleOf({"zz", "uno"})));
        CPPUNIT_ASSERT_EQUAL(Texts{refused}, takeCodedTexts(messages));
        // Another label another session added: its first lookup finds it.
        CPPUNIT_ASSERT_EQUAL(5.0, id2d->getDouble(tupleOf({"yy", "uno"})));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        changedAfterRun(a, wait);
        CPPUNIT_ASSERT_EQUAL(4.0, id2d->getDouble(tupleOf({"zz", "uno"})));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        wait->close();
        id2d->close();
        m_host->close(a);
    }

    // The session adds 'diez' to T1 and writes id2d(one, uno); the host
    // stops for 2.5 s while updateData(1) waits for the flush: the
    // updateData times out. Both writes reached the host: the session's
    // copy keeps them (T1 holds 'diez', the read answers the value), before
    // and after the next updateData.
    void testOwnWritesStayAfterAFlushTimeOut()
    {
        restartHost();
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* a = m_host->open("UTF-8", &messages);
        varnu::ISetData* t1 = a->openSet("T1");
        varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
        labelsOf(t1);
        t1->add("diez");
        id2d->setValue(tupleOf({"one", "uno"}), 7.0);
        m_host->process().signal(SIGSTOP);
        std::thread resume([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            m_host->process().signal(SIGCONT);
        });
        a->updateData(1);
        const double early = id2d->getDouble(tupleOf({"one", "uno"}));
        const bool earlyContains = t1->contains("diez");
        resume.join();
        CPPUNIT_ASSERT_EQUAL(7.0, early);
        CPPUNIT_ASSERT(earlyContains);
        const Texts timedOut = takeCodedTexts(messages);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(joined(timedOut), size_t(1), timedOut.size());
        CPPUNIT_ASSERT_MESSAGE(timedOut[0], timedOut[0].compare(0, 2, "7 ") == 0);
        for (int round = 0; round < 2; ++round) {
            const std::string what = round == 0 ? "after the time-out" : "after the next updateData";
            CPPUNIT_ASSERT_MESSAGE(what, t1->contains("diez"));
            const Texts labels = labelsOf(t1);
            CPPUNIT_ASSERT_MESSAGE(what, std::find(labels.begin(), labels.end(), "diez") != labels.end());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 7.0, id2d->getDouble(tupleOf({"one", "uno"})));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            a->updateData(0);
        }
        id2d->close();
        t1->close();
        m_host->close(a);
    }

    // The session writes P whole (729 entries) in calls of about 250 after
    // another session removed 'three' from T0: the host refuses the 81
    // entries of 'three', each call counting its own. The report counts the
    // entries the write sent: "81 of 729".
    void testRefusalCountsTheEntriesTheWriteSent()
    {
        restartHost();
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* a = m_host->open("UTF-8", &messages, "{\"maxFrameSize\": 6144}");
        varnu::IMultiDimData* p = a->openMultiDim("P");
        for (int i = 0; i < 3; ++i)
            labelsOf(const_cast<varnu::ISetData*>(p->getIndexDomain(i)));
        write(onSet("T0", [](varnu::ISetData* t0) { t0->remove("three"); }));
        const std::vector<double> values(729, 2.0);
        p->setValues(values.data(), 729);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        a->updateData(0);
        const Texts reported = takeCodedTexts(messages);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(joined(reported), size_t(1), reported.size());
        const RefusedCount count = refusedIn(reported);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(reported[0], 81LL, count.refused);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(reported[0], 729LL, count.of);
        p->close();
        m_host->close(a);
    }

    // Another session appends 1,500 labels to T1 and writes values over
    // eight of them; the session, whose table of S1 is from before and
    // whose calls carry 1,280 numbers, replaces T1 by a list that keeps
    // them all: T1 is the list, and every one of the eight values stays.
    void testLongListKeepsTheValuesOfMembersAnotherSessionAdded()
    {
        restartHost();
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* a = m_host->open("UTF-8", &messages, "{}",
                                          [](varnu::IConfig& config) { config.setMaxTransmitSize(5120); });
        varnu::ISetData* t1 = a->openSet("T1");
        labelsOf(t1);
        std::vector<std::string> added;
        for (int i = 0; i < 1500; ++i)
            added.push_back("h" + std::to_string(i));
        const std::vector<int> valued = {0, 1, 200, 700, 1279, 1280, 1400, 1499};
        write([&](varnu::ISession* b) {
            onSet("T1", [&](varnu::ISetData* s) {
                std::vector<const char*> list;
                for (const std::string& label : added)
                    list.push_back(label.c_str());
                s->appendLabels(list.data(), int(list.size()));
            })(b);
            varnu::IMultiDimData* other = b->openMultiDim("id2d");
            for (int i : valued)
                other->setValue(tupleOf({"one", added[size_t(i)]}), 10.0 + i);
            other->close();
        });
        std::vector<std::string> list = {"uno"};
        list.insert(list.end(), added.begin(), added.end());
        list.push_back("dos");
        std::vector<const char*> labels;
        for (const std::string& label : list)
            labels.push_back(label.c_str());
        t1->setLabels(labels.data(), int(labels.size()));
        a->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));

        TestSupport::CollectingCallBack& freshMessages = callBack();
        varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
        varnu::ISetData* freshT1 = fresh->openSet("T1");
        CPPUNIT_ASSERT_EQUAL(int(list.size()), freshT1->getCardinality());
        freshT1->close();
        const std::map<std::string, double> entries = entriesOf(fresh, "id2d");
        for (int i : valued)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(added[size_t(i)], 10.0 + i, entries.at("one," + added[size_t(i)]));
        m_host->close(fresh);
        t1->close();
        m_host->close(a);
    }
    // The session opens T0, which asks for S0's label table; another
    // session then adds 'zz' to T0 and writes id2d(zz, uno). The table the
    // session takes at its first lookup is the answer to that earlier
    // request, older than 'zz': a read, a setter, a write and a filter
    // naming 'zz' look for it in the host's table all the same, and find
    // it, with no change query.
    void testLookupAfterTheTableAskedForAtTheOpen()
    {
        typedef std::function<void(varnu::ISession*, varnu::ISetData*, varnu::IMultiDimData*)> Operation;
        const struct {
            const char* what;
            Operation operation;
            // id2d as a fresh session reads it afterwards, at (zz, dos).
            double zzDos;
        } rows[] = {
            {"a read by varnu::Tuple",
             [](varnu::ISession*, varnu::ISetData*, varnu::IMultiDimData* id2d) {
                 CPPUNIT_ASSERT_EQUAL(4.0, id2d->getDouble(tupleOf({"zz", "uno"})));
             },
             0.0},
            {"an element's setter",
             [](varnu::ISession*, varnu::ISetData* t0, varnu::IMultiDimData*) {
                 varnu::IElement* e = t0->createElement();
                 e->setLabel("zz");
                 CPPUNIT_ASSERT_EQUAL(std::string("zz"), std::string(e->getLabel() ? e->getLabel() : "(none)"));
                 e->close();
             },
             0.0},
            {"a write by label",
             [](varnu::ISession* a, varnu::ISetData*, varnu::IMultiDimData* id2d) {
                 id2d->setValue(tupleOf({"zz", "dos"}), 6.5);
                 a->updateData(0);
             },
             6.5},
            {"a filter",
             [](varnu::ISession*, varnu::ISetData*, varnu::IMultiDimData* id2d) {
                 varnu::IDataView* zz = fixedView(id2d, "zz");
                 CPPUNIT_ASSERT_EQUAL(1, zz->getCardinality());
                 zz->close();
             },
             0.0},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* a = m_host->open("UTF-8", &messages);
            varnu::ISetData* t0 = a->openSet("T0");
            write([](varnu::ISession* b) {
                onSet("T0", [](varnu::ISetData* s) { s->add("zz"); })(b);
                varnu::IMultiDimData* other = b->openMultiDim("id2d");
                other->setValue(tupleOf({"zz", "uno"}), 4.0);
                other->close();
            });
            varnu::IMultiDimData* id2d = a->openMultiDim("id2d");
            row.operation(a, t0, id2d);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            TestSupport::CollectingCallBack& freshMessages = callBack();
            varnu::ISession* fresh = m_host->open("UTF-8", &freshMessages);
            const std::map<std::string, double> entries = entriesOf(fresh, "id2d");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.zzDos, entries.count("zz,dos") ? entries.at("zz,dos") : 0.0);
            m_host->close(fresh);
            id2d->close();
            t0->close();
            m_host->close(a);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(KeptCopyE2eTest);
