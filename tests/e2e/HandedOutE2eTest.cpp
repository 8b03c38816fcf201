// What a session hands out, it reads by, beside another session that
// changes the sets on one stand-in host: a read by the tuple an iteration
// handed out (or another session's tuple, or the same integers and labels)
// finds the element another session added since the reader kept the set's
// contents, instead of refusing it on the kept copy; a walk's elements answer
// the ordinals of the walk's own table, and an element the application holds
// answers the table loaded after a change report that named its set.
#include "KeptHostFixture.h"
#include "TestSupport.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <string>
#include <vector>

using E2e::tupleOf;
using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;

// What the reader holds when it reads: the iteration over the identifier
// written, standing on the entry the writer added, and the tuple it handed
// out; the writer's own tuple at that entry; the entry's labels and integers.
struct Reader {
    varnu::ISession* session;
    varnu::IMultiDimData* data;
    varnu::IIterator* iteration;
    const varnu::ITuple* handedOut;
    varnu::ITuple* writersTuple;
    varnu::Tuple entry;
};

// A read the reader makes; its answer, then the messages it gave.
typedef std::function<Texts(Reader&)> Read;

std::string validity(bool valid)
{
    return valid ? "valid" : "not valid";
}

// A read of another identifier over the same domain sets, by the tuple the
// iteration handed out: a tuple without a value reads the default.
Read otherIdentifier(const char* name, const std::function<std::string(varnu::IMultiDimData*, const varnu::ITuple*)>& read)
{
    return [=](Reader& r) {
        varnu::IMultiDimData* data = r.session->openMultiDim(name);
        const Texts answer{read(data, r.handedOut)};
        data->close();
        return answer;
    };
}

// The roads of a read by tuple that check the tuple's positions against the
// sets, each with what it answers for the entry the writer added (5.0).
struct Road {
    const char* what;
    Read read;
    Texts expected;
    // Only over T0 and T1 (the other identifiers of the demo project).
    bool labelDomainsOnly;
};

std::vector<Road> roads()
{
    return {
        {"getDouble by the iteration's tuple",
         [](Reader& r) { return Texts{std::to_string(r.data->getDouble(r.handedOut))}; }, {"5.000000"}, false},
        {"the iteration's tupleValid of its own tuple",
         [](Reader& r) { return Texts{validity(r.iteration->tupleValid(r.handedOut))}; }, {"valid"}, false},
        {"the view's tupleValid of the iteration's tuple",
         [](Reader& r) { return Texts{validity(r.data->tupleValid(r.handedOut))}; }, {"valid"}, false},
        {"getDouble by another session's tuple",
         [](Reader& r) { return Texts{std::to_string(r.data->getDouble(r.writersTuple))}; }, {"5.000000"}, false},
        {"the view's tupleValid of another session's tuple",
         [](Reader& r) { return Texts{validity(r.data->tupleValid(r.writersTuple))}; }, {"valid"}, false},
        {"the iteration's tupleValid of another session's tuple",
         [](Reader& r) { return Texts{validity(r.iteration->tupleValid(r.writersTuple))}; }, {"valid"}, false},
        {"getDouble by the entry's labels and integers",
         [](Reader& r) { return Texts{std::to_string(r.data->getDouble(r.entry))}; }, {"5.000000"}, false},
        {"iP's getInt by the iteration's tuple",
         otherIdentifier("iP", [](varnu::IMultiDimData* d, const varnu::ITuple* t) { return std::to_string(d->getInt(t)); }),
         {"0"}, true},
        {"sP's getString by the iteration's tuple",
         otherIdentifier("sP",
                         [](varnu::IMultiDimData* d, const varnu::ITuple* t) {
                             const char* text = d->getString(t);
                             return text ? "'" + std::string(text) + "'" : std::string("(none)");
                         }),
         {"''"}, true},
        {"EP's getElement by the iteration's tuple",
         otherIdentifier("EP",
                         [](varnu::IMultiDimData* d, const varnu::ITuple* t) {
                             const varnu::IElement* value = d->getElement(t);
                             return std::string(!value ? "(none)" : value->isEmpty() ? "(empty)" : "(an element)");
                         }),
         {"(empty)"}, true},
        {"iP's getInt by the entry's labels",
         [](Reader& r) {
             varnu::IMultiDimData* ip = r.session->openMultiDim("iP");
             const Texts answer{std::to_string(ip->getInt(r.entry))};
             ip->close();
             return answer;
         },
         {"0"}, true},
    };
}

// How the writer puts the entry into the project: the element it adds to a
// domain set, the value 5.0 at the entry.
struct Case {
    const char* what;
    // The identifier written and iterated.
    const char* identifier;
    // What the reader loads first (the sets' contents, the label tables),
    // the identifier open.
    std::function<void(varnu::ISession*)> load;
    // What a writer does before the reader loads (nothing, or a removal).
    std::function<void(varnu::ISession*)> before;
    // The element added to its set.
    std::function<void(varnu::ISession*)> add;
    varnu::Tuple entry;
};

varnu::Tuple integerAndLabel(int value, const char* label)
{
    varnu::Tuple tuple;
    tuple.add(value).add(label);
    return tuple;
}

std::vector<Case> cases()
{
    const auto loadT0 = [](varnu::ISession* s) {
        varnu::ISetData* t0 = s->openSet("T0");
        CPPUNIT_ASSERT(t0->contains("one"));
        t0->close();
    };
    const auto addTo = [](const char* set, const char* label) {
        return [=](varnu::ISession* s) {
            varnu::ISetData* data = s->openSet(set);
            data->add(label);
            data->close();
        };
    };
    return {
        {"T0, a label new to the host", "id2d", loadT0, [](varnu::ISession*) {}, addTo("T0", "xa"),
         tupleOf({"xa", "uno"})},
        {"T0, a label another session removed and added back", "id2d", loadT0,
         [](varnu::ISession* s) {
             varnu::ISetData* s0 = s->openSet("S0");
             s0->remove("two");
             s0->close();
         },
         addTo("T0", "two"), tupleOf({"two", "uno"})},
        {"SubInt, an integer", "iX",
         [&](varnu::ISession* s) {
             loadT0(s);
             varnu::ISetData* sub = s->openSet("SubInt");
             CPPUNIT_ASSERT(sub->contains(2));
             sub->close();
         },
         [](varnu::ISession*) {},
         [](varnu::ISession* s) {
             varnu::ISetData* sub = s->openSet("SubInt");
             sub->add(14);
             sub->close();
         },
         integerAndLabel(14, "one")},
    };
}

} // namespace

class HandedOutE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(HandedOutE2eTest);
    CPPUNIT_TEST(testReadByTupleFindsWhatAnotherSessionAdded);
    CPPUNIT_TEST(testReadByTupleRefusesWhatTheHostLacks);
    CPPUNIT_TEST(testIterationsOwnTupleStaysValid);
    CPPUNIT_TEST(testSubsetWalkAcrossAReadThatLoadsTheContents);
    CPPUNIT_TEST(testWalkElementsAnswerTheWalksOrdinals);
    CPPUNIT_TEST(testHeldElementAnswersTheTableAfterAChangeReport);
    CPPUNIT_TEST_SUITE_END();

public:
    // The reader loaded the contents of the identifier's domain sets (and
    // S0's table); a writer adds an element to one of them and writes the
    // value 5.0 at a tuple holding it. The reader's iteration hands that
    // tuple out: every road that reads by it (or by the writer's tuple, or
    // by the entry's labels and integers) answers the host's value, or the
    // default where the identifier holds none, without a message; the
    // iteration and the view call it valid.
    void testReadByTupleFindsWhatAnotherSessionAdded()
    {
        for (const Case& c : cases()) {
            for (const Road& road : roads()) {
                if (road.labelDomainsOnly && std::string(c.identifier) != "id2d")
                    continue;
                const std::string what = std::string(c.what) + ": " + road.what;
                restartHost();
                TestSupport::CollectingCallBack& writerMessages = callBack();
                varnu::ISession* writer = m_host->open("UTF-8", &writerMessages);
                c.before(writer);
                writer->updateData(0);

                TestSupport::CollectingCallBack& messages = callBack();
                varnu::ISession* reader = m_host->open("UTF-8", &messages);
                // Opened first: the identifier holds its domain sets, and
                // with them the contents the reader loads.
                Reader r{reader, reader->openMultiDim(c.identifier), nullptr, nullptr, nullptr, c.entry};
                c.load(reader);
                c.add(writer);
                writer->updateData(0);
                varnu::IMultiDimData* written = writer->openMultiDim(c.identifier);
                written->setValue(c.entry, 5.0);
                writer->updateData(0);
                varnu::ITuple* writersTuple = written->createTuple();
                writersTuple->setTuple(c.entry);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(writerMessages));

                r.writersTuple = writersTuple;
                r.iteration = r.data->createIterator(100);
                CPPUNIT_ASSERT_MESSAGE(what, r.iteration);
                Texts values;
                while (r.iteration->next()) {
                    values.push_back(std::to_string(r.iteration->asDouble()));
                    if (r.iteration->asDouble() == 5.0)
                        break;
                }
                // id2d holds (four, nueve) = 3 before the entry; iX nothing.
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("5.000000"), values.back());
                r.handedOut = r.iteration->tuple();
                Texts answer = road.read(r);
                for (const std::string& message : takeCodedTexts(messages))
                    answer.push_back(message);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, road.expected, answer);
                r.iteration->close();
                r.data->close();
                writersTuple->close();
                written->close();
                m_host->close(reader);
                m_host->close(writer);
            }
        }
    }

    // A read by a tuple whose element the host does not hold in the domain
    // set either (the reader's tuple holds an element of T0's root set that
    // T0 lacks, and 16 lies outside SubInt), the reader having loaded the
    // set's contents before: the read is refused as before, after the
    // contents were asked for once more, and the check says no.
    void testReadByTupleRefusesWhatTheHostLacks()
    {
        const struct {
            const char* what;
            const char* identifier;
            const char* set;
            varnu::Tuple entry;
            Texts refused;
        } rows[] = {
            {"T0 lacks ten", "id2d", "T0", tupleOf({"ten", "uno"}),
             {"5 id2d: Position 0 of the tuple holds 'ten', which is not in the set 'T0'."}},
            {"SubInt lacks 16", "iX", "SubInt", integerAndLabel(16, "one"),
             {"5 iX: Position 0 of the tuple holds 16, which is not in the set 'SubInt'."}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* reader = m_host->open("UTF-8", &messages);
            varnu::ISetData* set = reader->openSet(row.set);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 9 - 3 * (std::string(row.set) == "SubInt"), set->getCardinality());
            varnu::ISetIterator* walk = set->createIterator();
            walk->close();
            varnu::IMultiDimData* data = reader->openMultiDim(row.identifier);
            varnu::ITuple* tuple = data->createTuple();
            // The tuple's elements of the root sets (nocheck: the domain
            // sets lack them).
            for (int i = 0; i < row.entry.size(); ++i) {
                varnu::IElement* position = tuple->getElement(i);
                if (row.entry[i].kind == varnu::Tuple::Integer)
                    position->nocheck_setIntLabel(row.entry[i].integer);
                else
                    position->nocheck_setLabel(row.entry[i].label.c_str());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0.0, data->getDouble(tuple));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.refused, takeCodedTexts(messages));
            CPPUNIT_ASSERT_MESSAGE(what, !data->tupleValid(tuple));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            tuple->close();
            data->close();
            set->close();
            m_host->close(reader);
        }
    }

    // The reader's iteration of id2d stands on (four, nueve) when a writer
    // removes four from S0 (the host drops the entry and takes four out of
    // T0): the iteration's own tuple is valid for the iteration, which reads
    // the state the host held when it began; the view, asked now, says no.
    void testIterationsOwnTupleStaysValid()
    {
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::IMultiDimData* id2d = reader->openMultiDim("id2d");
        varnu::IIterator* it = id2d->createIterator(100);
        CPPUNIT_ASSERT(it && it->next());
        const varnu::ITuple* own = it->tuple();
        CPPUNIT_ASSERT_EQUAL(std::string("four"), std::string(own->getElement(0)->getLabel()));
        write(E2e::onSet("S0", [](varnu::ISetData* s0) { s0->remove("four"); }));
        CPPUNIT_ASSERT(it->tupleValid(own));
        CPPUNIT_ASSERT(!id2d->tupleValid(own));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        it->close();
        id2d->close();
        m_host->close(reader);
    }

    // The reader walks T0 (one element read) when a read by tuple loads
    // T0's contents again: when they changed (a writer added an element the
    // read names), the walk says it went stale; when they did not (the host
    // lacks the element too), the walk goes on over the same contents.
    void testSubsetWalkAcrossAReadThatLoadsTheContents()
    {
        const struct {
            const char* what;
            bool added;
            Texts walked;
        } rows[] = {
            {"T0 changed", true, {"one", "5 T0: Iterator out of date."}},
            {"T0 as it was", false,
             {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
              "5 id2d: Position 0 of the tuple holds 'xa', which is not in the set 'T0'."}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* reader = m_host->open("UTF-8", &messages);
            varnu::IMultiDimData* id2d = reader->openMultiDim("id2d");
            varnu::ISetData* t0 = reader->openSet("T0");
            varnu::ISetIterator* walk = t0->createIterator();
            CPPUNIT_ASSERT_MESSAGE(what, walk && walk->next());
            Texts walked{walk->element()->getLabel()};
            // xa joins S0 either way; T0 only where the row adds it. The
            // read is by the writer's tuple.
            TestSupport::CollectingCallBack& writerMessages = callBack();
            varnu::ISession* writer = m_host->open("UTF-8", &writerMessages);
            varnu::ISetData* set = writer->openSet(row.added ? "T0" : "S0");
            set->add("xa");
            writer->updateData(0);
            varnu::IMultiDimData* written = writer->openMultiDim("id2d");
            varnu::ITuple* tuple = written->createTuple();
            tuple->getElement(0)->nocheck_setLabel("xa");
            tuple->getElement(1)->setLabel("uno");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(writerMessages));
            id2d->getDouble(tuple);
            while (walk->next())
                walked.push_back(walk->element()->getLabel());
            for (const std::string& message : takeCodedTexts(messages))
                walked.push_back(message);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.walked, walked);
            walk->close();
            t0->close();
            id2d->close();
            m_host->close(reader);
            tuple->close();
            written->close();
            set->close();
            m_host->close(writer);
        }
    }

    // The reader's walk of S0 stands on its fifth element when a writer
    // removes two and twelve from S0 and adds xnew to T0; the reader's walk
    // of T0 meets xnew's number and loads S0's table again. The walk of S0
    // goes on over the table it began with, and its elements answer that
    // table's ordinals, 1 to 19 in order: the iterator's own element
    // (asked before and without its label) and an element the reader holds
    // that the walk writes into.
    void testWalkElementsAnswerTheWalksOrdinals()
    {
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* s0 = reader->openSet("S0");
        varnu::ISetData* t0 = reader->openSet("T0");
        varnu::IElement* held = s0->createElement();
        varnu::ISetIterator* walk = s0->createIterator();
        std::vector<int> own;
        std::vector<int> written;
        const auto step = [&] {
            own.push_back(walk->element()->getOrdinal());
            walk->getElement(held);
            written.push_back(held->getOrdinal());
        };
        for (int i = 0; i < 5; ++i) {
            CPPUNIT_ASSERT(walk->next());
            step();
        }
        addXnewRemoveTwoAndTwelve();
        Texts t0Labels = E2e::labelsOf(t0);
        CPPUNIT_ASSERT_EQUAL(std::string("xnew"), t0Labels.back());
        while (walk->next())
            step();
        walk->close();
        std::vector<int> ordinals;
        for (int i = 1; i <= 19; ++i)
            ordinals.push_back(i);
        CPPUNIT_ASSERT_EQUAL(ordinals, own);
        CPPUNIT_ASSERT_EQUAL(ordinals, written);
        CPPUNIT_ASSERT_EQUAL(std::string("twenty"), std::string(held->getLabel()));
        // An element set now counts the table loaded last: twenty is the
        // 17th of S0 (two and twelve gone, xnew after it).
        varnu::IElement* now = s0->createElement();
        now->setLabel("twenty");
        CPPUNIT_ASSERT_EQUAL(17, now->getOrdinal());
        now->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        held->close();
        m_host->close(reader);
    }

    // The reader holds elements of S0 whose ordinals it asked; a writer
    // removes a label of S0; the reader's change report (after a procedure
    // run) names S0. Each held element then answers the ordinal of the table
    // loaded after the report, asked before and without its label: one
    // after the removed label moves down by one, the removed one answers -1
    // (and S0 does not contain it).
    void testHeldElementAnswersTheTableAfterAChangeReport()
    {
        const struct {
            const char* what;
            const char* held;
            const char* removed;
            int before;
            int after;
            bool contained;
        } rows[] = {
            {"an earlier label removed", "five", "two", 5, 4, true},
            {"its own label removed", "five", "five", 5, -1, false},
            {"a later label removed", "five", "nine", 5, 5, true},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            waitTakesNoTime();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* reader = m_host->open("UTF-8", &messages);
            varnu::ISetData* s0 = reader->openSet("S0");
            varnu::IElement* element = s0->createElement();
            element->setLabel(row.held);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.before, element->getOrdinal());
            write(E2e::onSet("S0", [&](varnu::ISetData* s0w) { s0w->remove(row.removed); }));

            varnu::IProcedure* wait = reader->openProcedure("Wait");
            const std::vector<varnu::IData*> changed = changedAfterRun(reader, wait);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), changed.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("S0"), std::string(changed[0]->getName()));

            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.after, element->getOrdinal());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.contained, s0->contains(element));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(row.held), std::string(element->getLabel()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            element->close();
            wait->close();
            s0->close();
            m_host->close(reader);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(HandedOutE2eTest);
