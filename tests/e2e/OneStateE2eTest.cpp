// Sessions beside one another on one stand-in host, each removing, adding
// back and reading what the others wrote: a number the host gave names one
// label for good, whatever became of the label since; what a session reads
// (a walk, an iteration, a set's contents, an element value) comes from one
// state the host held; and a removal reaches every value that held the
// element.
#include "KeptHostFixture.h"
#include "TestSupport.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using E2e::tupleOf;
using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;

// An entry of an element identifier as an iterator reads it: its tuple's
// labels and its value ("(empty)" for the empty element, "(unnamed)" for an
// element that is neither empty nor named).
Texts elementEntries(varnu::IMultiDimData* data)
{
    Texts entries;
    varnu::IIterator* it = data->createIterator(nullptr, 100);
    CPPUNIT_ASSERT(it);
    while (it->next()) {
        std::string entry;
        const varnu::ITuple* tuple = it->tuple();
        for (int i = 0; i < tuple->getDimension(); ++i)
            entry += std::string(tuple->getElement(i)->getLabel()) + ",";
        const varnu::IElement* value = it->asElement();
        const char* label = value ? value->getLabel() : nullptr;
        entry += value && value->isEmpty() ? "(empty)" : label && *label ? label : "(unnamed)";
        entries.push_back(entry);
    }
    it->close();
    return entries;
}

// How the element scalar "best" reads: its label, "(empty)" or "(unnamed)".
std::string bestOf(varnu::ISession* session)
{
    varnu::IScalarData* best = session->openScalar("best");
    const varnu::IElement* value = best->asElement();
    const char* label = value ? value->getLabel() : nullptr;
    const std::string read = value && value->isEmpty() ? "(empty)" : label && *label ? label : "(unnamed)";
    best->close();
    return read;
}

// The labels of S0 as the demo project loads it: its elements in order.
Texts s0Labels()
{
    return {"one",      "two",     "three",   "four",     "five",      "six",     "seven",
            "eight",    "nine",    "ten",     "eleven",   "twelve",    "thirteen", "fourteen",
            "fifteen",  "sixteen", "seventeen", "nineteen", "twenty"};
}

// The texts in one line, each quoted.
std::string joined(const Texts& texts)
{
    std::string line;
    for (const std::string& t : texts)
        line += "'" + t + "' ";
    return line;
}

// texts without those of gone.
Texts without(Texts texts, const Texts& gone)
{
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [&](const std::string& t) { return std::find(gone.begin(), gone.end(), t) != gone.end(); }),
                texts.end());
    return texts;
}

// The label of position 0 of the tuple an iterator stands on and its value,
// as "<label>=<value>", for every entry of a double identifier.
Texts doubleEntries(varnu::IMultiDimData* data)
{
    Texts entries;
    varnu::IIterator* it = data->createIterator(nullptr, 100);
    CPPUNIT_ASSERT(it);
    while (it->next())
        entries.push_back(std::string(it->tuple()->getElement(0)->getLabel()) + "=" + std::to_string(it->asDouble()));
    it->close();
    return entries;
}

// The requests of S0's label table a session makes while it lives.
class TableLoads {
public:
    TableLoads() : m_log("duzo4rar.LabelElementSpace", log4cxx::Level::TRACE_INT) {}
    size_t take()
    {
        size_t loads = 0;
        for (const std::string& line : m_log.take())
            loads += line.find("S0: wrapped.getLabels") != std::string::npos ? 1 : 0;
        return loads;
    }

private:
    TestSupport::CapturedLog m_log;
};

} // namespace

class OneStateE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(OneStateE2eTest);
    CPPUNIT_TEST(testRemovalEmptiesTheValuesThatHeldTheElement);
    CPPUNIT_TEST(testLabelRemovedAfterTheHostsAnswerKeepsItsName);
    CPPUNIT_TEST(testLabelAddedBackIsNamedAgain);
    CPPUNIT_TEST(testWalkOverRemovedLabelsLoadsNoTable);
    CPPUNIT_TEST(testHeldElementOfARemovedLabel);
    CPPUNIT_TEST(testRemovedLabelComesBackUnderItsNumber);
    CPPUNIT_TEST(testRootSetWalkKeepsItsTable);
    CPPUNIT_TEST(testRootSetWalkOfOneLoad);
    CPPUNIT_TEST(testContentsLoadOfOneAnswer);
    CPPUNIT_TEST(testSetEmptiedElsewhereKeepsNoOldContents);
    CPPUNIT_TEST_SUITE_END();

public:
    // A writer puts an element into the element scalar "best" (range S0) or
    // into "EP" (range T2, root S2), then removes it from a set; when the
    // element leaves the value's range, the host empties the value, which
    // the writer (after its updateData) and a fresh reader read as empty;
    // when it stays in the range, the value stays.
    void testRemovalEmptiesTheValuesThatHeldTheElement()
    {
        typedef std::function<void(varnu::ISession*)> Step;
        const auto removeFrom = [](const char* set, const char* label) {
            return E2e::onSet(set, [=](varnu::ISetData* data) { data->remove(label); });
        };
        const auto writeBest = [](const char* label) {
            return [=](varnu::ISession* s) {
                varnu::IScalarData* best = s->openScalar("best");
                best->setValue(label);
                best->close();
            };
        };
        const auto writeEp = [](const char* label, bool all) {
            return [=](varnu::ISession* s) {
                varnu::IMultiDimData* ep = s->openMultiDim("EP");
                if (all) {
                    const std::vector<std::string> labels(81, label);
                    ep->setValues(labels.data(), 81);
                } else {
                    ep->setValue(tupleOf({"one", "uno"}), label);
                }
                ep->close();
            };
        };
        const struct {
            const char* what;
            Step write;
            Step remove;
            // What each session reads afterwards: "best", or the entries of
            // EP that hold the label written (tuple of one and uno, or all).
            std::function<Texts(varnu::ISession*)> read;
            Texts expected;
        } rows[] = {
            {"best, seven removed from S0", writeBest("seven"), removeFrom("S0", "seven"),
             [](varnu::ISession* s) { return Texts{bestOf(s)}; }, {"(empty)"}},
            {"best, seven removed from T0 only: it stays in S0", writeBest("seven"), removeFrom("T0", "seven"),
             [](varnu::ISession* s) { return Texts{bestOf(s)}; }, {"seven"}},
            {"EP(one,uno), tvao removed from S2", writeEp("tvao", false), removeFrom("S2", "tvao"),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 const Texts entries = elementEntries(ep);
                 ep->close();
                 Texts found;
                 for (const std::string& e : entries) {
                     if (e.compare(0, 8, "one,uno,") == 0 || e.find("(unnamed)") != std::string::npos)
                         found.push_back(e);
                 }
                 return found;
             },
             {}},
            {"EP(one,uno), tvao removed from the range T2 only", writeEp("tvao", false), removeFrom("T2", "tvao"),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 varnu::IElement* value = const_cast<varnu::IElement*>(ep->getElement(tupleOf({"one", "uno"})));
                 const Texts read{value && value->isEmpty() ? "(empty)" : "(not empty)"};
                 ep->close();
                 return read;
             },
             {"(empty)"}},
            {"all 81 tuples of EP hold sju, sju removed from S2", writeEp("sju", true), removeFrom("S2", "sju"),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 const Texts entries = elementEntries(ep);
                 ep->close();
                 return entries;
             },
             {}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& writerMessages = callBack();
            varnu::ISession* writer = m_host->open("UTF-8", &writerMessages);
            row.write(writer);
            writer->updateData(0);
            row.remove(writer);
            writer->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": the writer", row.expected, row.read(writer));

            TestSupport::CollectingCallBack& readerMessages = callBack();
            varnu::ISession* reader = m_host->open("UTF-8", &readerMessages);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": a fresh reader", row.expected, row.read(reader));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(writerMessages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(readerMessages));
            m_host->close(reader);
            m_host->close(writer);
        }
    }

    // The reader holds what the host answered with xnew's number (a block
    // of id2d's values, T0's contents) when the writer removes xnew: the
    // table the reader loads for that number names it all the same, as its
    // number names xnew for good.
    void testLabelRemovedAfterTheHostsAnswerKeepsItsName()
    {
        const auto removeFromS0 = [this](const char* label) {
            write(E2e::onSet("S0", [label](varnu::ISetData* s0) { s0->remove(label); }));
        };
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* t0 = reader->openSet("T0");
        // S0's table before xnew: loaded by a lookup.
        CPPUNIT_ASSERT(!t0->contains("xnew"));
        write([](varnu::ISession* s) {
            varnu::ISetData* t0w = s->openSet("T0");
            t0w->add("xnew");
            t0w->close();
            varnu::IMultiDimData* id2d = s->openMultiDim("id2d");
            id2d->setValue(tupleOf({"xnew", "uno"}), 5.0);
            id2d->close();
        });

        // A block of id2d: (four, nueve) = 3, then (xnew, uno) = 5.
        varnu::IMultiDimData* id2d = reader->openMultiDim("id2d");
        varnu::IIterator* it = id2d->createIterator(nullptr, 10);
        CPPUNIT_ASSERT(it && it->next());
        removeFromS0("xnew");
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(std::string("xnew"), std::string(it->tuple()->getElement(0)->getLabel()));
        CPPUNIT_ASSERT_EQUAL(std::string("uno"), std::string(it->tuple()->getElement(1)->getLabel()));
        CPPUNIT_ASSERT_EQUAL(5.0, it->asDouble());
        it->close();
        id2d->close();
        t0->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(reader);

        // T0's contents with ynew, loaded before the remove, after S0's
        // table.
        reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* s0 = reader->openSet("S0");
        CPPUNIT_ASSERT(s0->contains("one"));
        write(E2e::onSet("T0", [](varnu::ISetData* t0w) { t0w->add("ynew"); }));
        t0 = reader->openSet("T0");
        varnu::ISetIterator* elements = t0->createIterator();
        CPPUNIT_ASSERT(elements);
        removeFromS0("ynew");
        Texts labels;
        while (elements->next())
            labels.push_back(elements->element()->getLabel());
        elements->close();
        const Texts before = s0Labels();
        Texts expected(before.begin(), before.begin() + 9);
        expected.push_back("ynew");
        CPPUNIT_ASSERT_EQUAL(expected, labels);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(reader);
    }

    // The reader loaded S0's table before the writer added xnew; it met
    // xnew's number (in a block of id2d) after the writer removed xnew, and
    // named it; the writer adds xnew again (the host gives it the same
    // number) and writes id2d(xnew, uno): the reader's next iterations name
    // it, without a write or change query of its own.
    void testLabelAddedBackIsNamedAgain()
    {
        const auto writeXnew = [this](double value) {
            write([value](varnu::ISession* s) {
                varnu::ISetData* t0 = s->openSet("T0");
                t0->add("xnew");
                t0->close();
                varnu::IMultiDimData* id2d = s->openMultiDim("id2d");
                id2d->setValue(tupleOf({"xnew", "uno"}), value);
                id2d->close();
            });
        };
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        // S0's table before xnew.
        varnu::IMultiDimData* id2d = reader->openMultiDim("id2d");
        varnu::ISetData* s0 = reader->openSet("S0");
        CPPUNIT_ASSERT(s0->contains("one"));
        writeXnew(5.0);
        varnu::IIterator* it = id2d->createIterator(nullptr, 10);
        CPPUNIT_ASSERT(it && it->next() && it->next());
        write(E2e::onSet("S0", [](varnu::ISetData* s0) { s0->remove("xnew"); }));
        CPPUNIT_ASSERT_EQUAL(std::string("xnew"), std::string(it->tuple()->getElement(0)->getLabel()));
        it->close();

        writeXnew(6.0);
        CPPUNIT_ASSERT_EQUAL((Texts{"four=3.000000", "xnew=6.000000"}), doubleEntries(id2d));
        reader->updateData(0);
        CPPUNIT_ASSERT_EQUAL((Texts{"four=3.000000", "xnew=6.000000"}), doubleEntries(id2d));
        id2d->close();
        s0->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(reader);
    }

    // The reader got T0's contents with 1,000 labels the writer added after
    // the reader loaded S0's table; the writer then removes them all. Each
    // walk of T0 names every one of them (removed labels keep their names)
    // with one load of S0's table at most: the first, for numbers beyond the
    // table the reader held; the walks after it load none.
    void testWalkOverRemovedLabelsLoadsNoTable()
    {
        const int count = 1000;
        std::vector<std::string> added;
        for (int i = 0; i < count; ++i)
            added.push_back("many" + std::to_string(i));
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* s0 = reader->openSet("S0");
        CPPUNIT_ASSERT(s0->contains("one"));
        write([&](varnu::ISession* s) {
            std::vector<const char*> labels;
            for (const std::string& label : added)
                labels.push_back(label.c_str());
            varnu::ISetData* t0w = s->openSet("T0");
            t0w->appendLabels(labels.data(), count);
            t0w->close();
        });
        varnu::ISetData* t0 = reader->openSet("T0");
        CPPUNIT_ASSERT_EQUAL(9 + count, t0->getCardinality());
        varnu::ISetIterator* loaded = t0->createIterator();
        CPPUNIT_ASSERT(loaded);
        loaded->close();
        write(E2e::onSet("S0", [&](varnu::ISetData* s0w) {
            for (const std::string& label : added)
                s0w->remove(label.c_str());
        }));

        TableLoads loads;
        const Texts before = s0Labels();
        Texts expected(before.begin(), before.begin() + 9);
        expected.insert(expected.end(), added.begin(), added.end());
        CPPUNIT_ASSERT_EQUAL(expected, E2e::labelsOf(t0));
        CPPUNIT_ASSERT(loads.take() <= 1);
        CPPUNIT_ASSERT_EQUAL(expected, E2e::labelsOf(t0));
        CPPUNIT_ASSERT_EQUAL(size_t(0), loads.take());
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(reader);
    }

    // The reader holds an element of S0 and a tuple of id2d naming two; the
    // writer removes two (and adds xnew, written in id2d). Once the reader
    // loaded S0's table again (its iteration of id2d meets xnew's number),
    // the element and the tuple still answer two, the element's ordinal is
    // -1 while S0 does not hold it, and contains says so.
    void testHeldElementOfARemovedLabel()
    {
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* s0 = reader->openSet("S0");
        varnu::IElement* element = s0->createElement();
        element->setLabel("two");
        CPPUNIT_ASSERT_EQUAL(2, element->getOrdinal());
        varnu::IMultiDimData* id2d = reader->openMultiDim("id2d");
        varnu::ITuple* tuple = id2d->createTuple();
        tuple->setTuple(tupleOf({"two", "uno"}));

        write([](varnu::ISession* s) {
            varnu::ISetData* s0w = s->openSet("S0");
            s0w->remove("two");
            s0w->close();
            varnu::ISetData* t0 = s->openSet("T0");
            t0->add("xnew");
            t0->close();
            varnu::IMultiDimData* id2dw = s->openMultiDim("id2d");
            id2dw->setValue(tupleOf({"xnew", "uno"}), 5.0);
            id2dw->close();
        });
        TableLoads loads;
        CPPUNIT_ASSERT_EQUAL((Texts{"four=3.000000", "xnew=5.000000"}), doubleEntries(id2d));
        CPPUNIT_ASSERT_EQUAL(size_t(1), loads.take());

        CPPUNIT_ASSERT(!s0->contains("two"));
        CPPUNIT_ASSERT_EQUAL(std::string("two"), std::string(element->getLabel()));
        CPPUNIT_ASSERT_EQUAL(-1, element->getOrdinal());
        // The tuple's position is an element of T0, whose contents the
        // reader keeps as it loaded them: its label is what matters.
        CPPUNIT_ASSERT_EQUAL(std::string("two"), std::string(tuple->getElement(0)->getLabel()));
        // Ordinals of S0 count the table loaded now: three is second.
        varnu::IElement* three = s0->createElement();
        three->setLabel("three");
        CPPUNIT_ASSERT_EQUAL(2, three->getOrdinal());
        three->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        // Looked up by label now, two is no element of the root set.
        varnu::IElement* looked = s0->createElement();
        looked->setLabel("two");
        CPPUNIT_ASSERT(!looked->getLabel());
        CPPUNIT_ASSERT_EQUAL((Texts{"5 S0: The label 'two' does not exist in the root set.",
                                    "4 S0: Invalid element."}),
                             takeCodedTexts(messages));
        looked->close();
        tuple->close();
        element->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(reader);
    }

    // A session removes two from S0 and, once that reached the host, adds
    // it back (by the set and by an element): the label the table names
    // takes its own number again, no new label is realised, and another
    // session finds two where it was, with its values gone with it.
    void testRemovedLabelComesBackUnderItsNumber()
    {
        const struct {
            const char* what;
            std::function<void(varnu::ISetData*)> add;
        } rows[] = {
            {"the set's add", [](varnu::ISetData* s0) { s0->add("two"); }},
            {"an element's add",
             [](varnu::ISetData* s0) {
                 varnu::IElement* element = s0->createElement();
                 element->add("two");
                 CPPUNIT_ASSERT_EQUAL(std::string("two"), std::string(element->getLabel()));
                 element->close();
             }},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            varnu::ISetData* s0 = session->openSet("S0");
            s0->remove("two");
            session->updateData(0);
            CPPUNIT_ASSERT_MESSAGE(what, !s0->contains("two"));
            TestSupport::CapturedLog realised("duzo4rar.LabelElementSpace", log4cxx::Level::DEBUG_INT);
            row.add(s0);
            CPPUNIT_ASSERT_MESSAGE(what, s0->contains("two"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 19, s0->getCardinality());
            session->updateData(0);
            for (const std::string& line : realised.take())
                CPPUNIT_ASSERT_MESSAGE(what + ": " + line, line.find("realizeLabels") == std::string::npos);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, s0Labels(), E2e::labelsOf(s0));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            varnu::ISession* other = m_host->open("UTF-8", &messages);
            varnu::ISetData* seen = other->openSet("S0");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, s0Labels(), E2e::labelsOf(seen));
            varnu::IElement* two = seen->createElement();
            two->setLabel("two");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 2, two->getOrdinal());
            two->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(other);
            m_host->close(session);
        }
    }

    // The reader has read 5 elements of its walk of S0 when the writer adds
    // xnew to T0 and removes two and twelve from S0; the reader's walk of
    // T0 meets xnew's number and loads S0's table again. The walk of S0
    // goes on over the table it began with: the 19 elements of the state
    // it began in, whole; a walk begun now reads the new state.
    void testRootSetWalkKeepsItsTable()
    {
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* s0 = reader->openSet("S0");
        varnu::ISetData* t0 = reader->openSet("T0");
        varnu::ISetIterator* walk = s0->createIterator();
        Texts labels;
        for (int i = 0; i < 5; ++i) {
            CPPUNIT_ASSERT(walk->next());
            labels.push_back(walk->element()->getLabel());
        }
        addXnewRemoveTwoAndTwelve();
        TableLoads loads;
        const Texts s0Before = s0Labels();
        Texts t0Expected = without(Texts(s0Before.begin(), s0Before.begin() + 9), {"two"});
        t0Expected.push_back("xnew");
        CPPUNIT_ASSERT_EQUAL(t0Expected, E2e::labelsOf(t0));
        CPPUNIT_ASSERT_EQUAL(size_t(1), loads.take());

        while (walk->next())
            labels.push_back(walk->element()->getLabel());
        walk->close();
        CPPUNIT_ASSERT_EQUAL(s0Labels(), labels);
        Texts now = without(s0Labels(), {"two", "twelve"});
        now.push_back("xnew");
        CPPUNIT_ASSERT_EQUAL(now, E2e::labelsOf(s0));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(reader);
    }

    // The reader loaded S0's table by a lookup; the writer removes two; the
    // reader's first walk of S0 (its count asked now) reads one state of S0
    // whole: the one before the remove or the one after it, never a mix.
    void testRootSetWalkOfOneLoad()
    {
        TestSupport::CollectingCallBack& messages = callBack();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* s0 = reader->openSet("S0");
        CPPUNIT_ASSERT(s0->contains("one"));
        write(E2e::onSet("S0", [](varnu::ISetData* s0w) { s0w->remove("two"); }));
        const Texts walked = E2e::labelsOf(s0);
        CPPUNIT_ASSERT_MESSAGE(joined(walked),
                               walked == s0Labels() || walked == without(s0Labels(), {"two"}));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        m_host->close(reader);
    }

    // A host that shrinks the set (takes its last element out) whenever it
    // answers a request of its contents and grows it back right after, as
    // other sessions removing and adding between a reader's two counts of
    // the set would: every read that loads the set's contents (an
    // iteration, an add, a remove, a value written by tuple) loads the
    // answer's numbers, which the set held when the host answered, and
    // waits for nothing more (the session's waits give up after 30 s: on the
    // failing road each would end with code 7).
    void testContentsLoadOfOneAnswer()
    {
        typedef std::function<void(varnu::ISession*, varnu::ISetData*)> Read;
        const struct {
            const char* what;
            const char* set;
            Read read;
            // What a walk afterwards reads: a read that changed the set sends
            // the change first and loads the contents again, in which the
            // host shrinks the set once more.
            Texts loaded;
        } rows[] = {
            {"T0: createIterator", "T0", [](varnu::ISession*, varnu::ISetData*) {},
             {"one", "two", "three", "four", "five", "six", "seven", "eight"}},
            {"T0: add", "T0", [](varnu::ISession*, varnu::ISetData* t0) { t0->add("ten"); },
             {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"}},
            {"T0: remove", "T0", [](varnu::ISession*, varnu::ISetData* t0) { t0->remove("two"); },
             {"one", "three", "four", "five", "six", "seven", "eight"}},
            {"T0: a value by tuple", "T0",
             [](varnu::ISession* s, varnu::ISetData*) {
                 varnu::IMultiDimData* id2d = s->openMultiDim("id2d");
                 id2d->setValue(tupleOf({"one", "uno"}), 1.5);
                 id2d->close();
             },
             {"one", "two", "three", "four", "five", "six", "seven", "eight"}},
            {"SubInt: createIterator", "SubInt", [](varnu::ISession*, varnu::ISetData*) {},
             {"2", "4", "6", "8", "10"}},
            {"SubInt: add", "SubInt", [](varnu::ISession*, varnu::ISetData* sub) { sub->add(14); },
             {"2", "4", "6", "8", "10", "12"}},
            {"SubInt: remove", "SubInt", [](varnu::ISession*, varnu::ISetData* sub) { sub->remove(4); },
             {"2", "6", "8", "10"}},
            {"SubInt: a value by tuple", "SubInt",
             [](varnu::ISession* s, varnu::ISetData*) {
                 varnu::IMultiDimData* ix = s->openMultiDim("iX");
                 varnu::Tuple tuple;
                 tuple.add(2).add("one");
                 ix->setValue(tuple, 1.5);
                 ix->close();
             },
             {"2", "4", "6", "8", "10"}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost({"--test-shrink-at-contents", row.set});
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session =
                m_host->open("UTF-8", &messages, "{}", [](varnu::IConfig& config) { config.setTimeout(30); });
            varnu::ISetData* set = session->openSet(row.set);
            row.read(session, set);
            // The contents loaded once, with what the read changed.
            Texts walked;
            varnu::ISetIterator* it = set->createIterator();
            CPPUNIT_ASSERT_MESSAGE(what, it);
            while (it->next()) {
                const varnu::IElement* element = it->element();
                walked.push_back(std::string(row.set) == "T0" ? std::string(element->getLabel())
                                                             : std::to_string(element->getIntLabel()));
            }
            it->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.loaded, walked);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, static_cast<int>(row.loaded.size()), set->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            set->close();
            m_host->close(session);
        }
    }

    // The reader loaded a subset's contents (a walk it leaves open) when the
    // writer empties the set; the reader's change query (a procedure run,
    // then updateData) reports the set, and its count asks the host: 0. The
    // reads after that count answer the empty set, not the contents the
    // reader loaded before: a setter of a label the set held fails, the
    // check and contains say no, a new walk reads nothing; the open walk
    // says it went stale.
    void testSetEmptiedElsewhereKeepsNoOldContents()
    {
        typedef std::function<Texts(varnu::ISetData*)> Read;
        const auto inSet = [](bool in) { return Texts{in ? "in the set" : "not in the set"}; };
        const auto walked = [](varnu::ISetData* set) {
            Texts elements;
            varnu::ISetIterator* it = set->createIterator();
            CPPUNIT_ASSERT(it);
            while (it->next())
                elements.push_back(std::to_string(it->element()->getOrdinal()));
            it->close();
            return elements;
        };
        const auto element = [](varnu::ISetData* set, const std::function<bool(varnu::IElement*)>& use) {
            varnu::IElement* e = set->createElement();
            const bool answer = use(e);
            e->close();
            return answer;
        };
        const struct {
            const char* what;
            const char* set;
            Read read;
            // What the read answers, then the messages it gave.
            Texts expected;
        } rows[] = {
            {"T2: setLabel", "T2",
             [&](varnu::ISetData* t2) {
                 element(t2, [](varnu::IElement* e) { e->setLabel("aotta"); return true; });
                 return Texts();
             },
             {"5 T2: The label 'aotta' does not exist in the set."}},
            {"T2: check_setLabel", "T2",
             [&](varnu::ISetData* t2) {
                 return inSet(element(t2, [](varnu::IElement* e) { return e->check_setLabel("aotta"); }));
             },
             {"not in the set"}},
            {"T2: contains", "T2", [&](varnu::ISetData* t2) { return inSet(t2->contains("aotta")); },
             {"not in the set"}},
            {"T2: a new walk", "T2", walked, {}},
            {"SubInt: setIntLabel", "SubInt",
             [&](varnu::ISetData* sub) {
                 element(sub, [](varnu::IElement* e) { e->setIntLabel(2); return true; });
                 return Texts();
             },
             {"5 SubInt: The element '2' is not in the set."}},
            {"SubInt: check_setIntLabel", "SubInt",
             [&](varnu::ISetData* sub) {
                 return inSet(element(sub, [](varnu::IElement* e) { return e->check_setIntLabel(2); }));
             },
             {"not in the set"}},
            {"SubInt: contains", "SubInt", [&](varnu::ISetData* sub) { return inSet(sub->contains(2)); },
             {"not in the set"}},
            {"SubInt: a new walk", "SubInt", walked, {}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            waitTakesNoTime();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* reader = m_host->open("UTF-8", &messages);
            varnu::ISetData* set = reader->openSet(row.set);
            varnu::ISetIterator* walk = set->createIterator();
            CPPUNIT_ASSERT_MESSAGE(what, walk && walk->next());
            write(E2e::onSet(row.set, [](varnu::ISetData* emptied) { emptied->empty(); }));

            varnu::IProcedure* wait = reader->openProcedure("Wait");
            const std::vector<varnu::IData*> changed = changedAfterRun(reader, wait);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), changed.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(row.set), std::string(changed[0]->getName()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, set->getCardinality());

            Texts answer = row.read(set);
            for (const std::string& message : takeCodedTexts(messages))
                answer.push_back(message);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.expected, answer);
            CPPUNIT_ASSERT_MESSAGE(what, !walk->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (Texts{std::string("5 ") + row.set + ": Iterator out of date."}),
                                         takeCodedTexts(messages));
            walk->close();
            wait->close();
            set->close();
            m_host->close(reader);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(OneStateE2eTest);
