// Label root sets and label subsets against the in-process mock host: a new
// label added along a chain of subsets and which sets flush it, adds and
// removes on a root set, read-only sets refusing writes, ordinals across
// holes, and label lists replacing a set's contents.
#include "SetTestSupport.h"

#include "sets/IntegerSubSet.h"
#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSet.h"
#include "sets/LabelSubSet.h"

#include <algorithm>
#include <climits>
#include <functional>

using duzo4rar::IntegerSubSet;
using duzo4rar::LabelRootSet;
using duzo4rar::LabelSubSet;
using duzo4rar::NoElementNr;

namespace SetTest {

namespace {

std::vector<int> sorted(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

const BaseSet::InsertMap& temporary(const BaseSet* s)
{
    return BaseSetTestAccess::temporary(*s);
}

const BaseSet::InsertMap& real(const BaseSet* s)
{
    return BaseSetTestAccess::real(*s);
}

} // namespace

class LabelSetTest : public SetFixture {
    CPPUNIT_TEST_SUITE(LabelSetTest);
    CPPUNIT_TEST(testNewLabelAlongSubsetChain);
    CPPUNIT_TEST(testRootSetAddAndRemove);
    CPPUNIT_TEST(testReadOnlySetsRefuseWrites);
    CPPUNIT_TEST(testOrdinalsWithHoles);
    CPPUNIT_TEST(testSetLabelsReplacesContents);
    CPPUNIT_TEST(testInsertsAfterEmptyingReachTheHost);
    CPPUNIT_TEST(testTwinLabelSurvivesItsTwinsDelete);
    CPPUNIT_TEST(testClearBuffersBringsBackPendingRootDelete);
    CPPUNIT_TEST(testBadArraysAreRefused);
    CPPUNIT_TEST_SUITE_END();

public:
    // U0 in T0 in S0. Every add leaves an explicit entry in U0 and an implied
    // one in each ancestor that lacks the element (the root set records only
    // new labels); the flush sends U0's entries alone.
    void testNewLabelAlongSubsetChain()
    {
        standardWorld();
        LabelSubSet* u0 = open<LabelSubSet>("U0");
        BaseSet* t0 = registered("T0");
        BaseSet* s0 = registered("S0");
        CPPUNIT_ASSERT(u0->isSubSetOf(t0, false) && u0->isSubSetOf(s0, true) && !u0->isSubSetOf(s0, false));

        u0->add("fresh");
        u0->add("FRESH"); // the same label: one temporary number, one insert
        u0->add("three"); // in T0 on the host already
        u0->add("seven"); // in S0 only
        CPPUNIT_ASSERT(takeMessages().empty());

        const struct {
            BaseSet* set;
            int fresh;
            int three;
            int seven;
            int cardinality;
        } before[] = {
            // 1 explicit, 0 implied, -1 absent
            {u0, 1, 1, 1, 2 + 3},
            {t0, 0, -1, 0, 5 + 2},
            {s0, 0, -1, -1, 8 + 1},
        };
        for (const auto& c : before) {
            const std::string what = c.set->getName();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.fresh, BaseSetTestAccess::flag(temporary(c.set), -1));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.three, BaseSetTestAccess::flag(real(c.set), 3));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.seven, BaseSetTestAccess::flag(real(c.set), 7));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.cardinality, c.set->getCardinality());
        }
        // 8 label slots of 12 bytes, then 16 insert slots of 5 bytes for each
        // temporary map (three sets) and each real map (U0, T0).
        CPPUNIT_ASSERT_EQUAL(96 + 5 * 80, m_session->getBufferSize());
        CPPUNIT_ASSERT(mock("U0")->inserts.empty());

        m_session->updateData(0);

        CPPUNIT_ASSERT(takeMessages().empty());
        // The host numbered the new label 10; only U0 received inserts.
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock("U0")->inserts.size());
        CPPUNIT_ASSERT((std::vector<int>{3, 7, 10}) == sorted(mock("U0")->inserts[0]));
        CPPUNIT_ASSERT(mock("T0")->inserts.empty() && mock("S0")->inserts.empty());
        for (BaseSet* set : {static_cast<BaseSet*>(u0), t0, s0})
            CPPUNIT_ASSERT(temporary(set).empty() && real(set).empty());
        CPPUNIT_ASSERT_EQUAL(0, m_session->getBufferSize());
        // The change query made U0 load its contents again.
        CPPUNIT_ASSERT(u0->contains("fresh"));
        CPPUNIT_ASSERT_EQUAL(5, u0->getCardinality());
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    void testRootSetAddAndRemove()
    {
        standardWorld();
        LabelRootSet* s0 = open<LabelRootSet>("S0");
        CPPUNIT_ASSERT_EQUAL(8, s0->getCardinality());
        s0->add("ten");
        s0->add("one"); // a member already: nothing buffered
        CPPUNIT_ASSERT_EQUAL(9, s0->getCardinality());
        CPPUNIT_ASSERT(s0->contains("ten"));
        CPPUNIT_ASSERT_EQUAL(size_t(1), temporary(s0).size());
        CPPUNIT_ASSERT(real(s0).empty());

        // A label still new is realised by the waiting flush before its
        // delete is buffered under the host's number.
        s0->remove("ten");
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock("S0")->inserts.size());
        CPPUNIT_ASSERT(std::vector<int>{10} == mock("S0")->inserts[0]);
        CPPUNIT_ASSERT(std::vector<ElNr>{10} == BaseSetTestAccess::deletes(*s0));
        CPPUNIT_ASSERT(!s0->contains("ten"));
        CPPUNIT_ASSERT(takeMessages().empty());

        // Refusals: one message each, nothing buffered.
        s0->remove("nosuch");
        s0->add(5);
        CPPUNIT_ASSERT(!s0->contains(5));
        CPPUNIT_ASSERT((std::vector<std::string>{"S0: The label 'nosuch' does not exist in the root set.",
                                                 "S0: Set is not a subset of Integers.",
                                                 "S0: Label type is not integer."}) == takeMessages());
        CPPUNIT_ASSERT_EQUAL(1, BaseSetTestAccess::deleteCount(*s0));

        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock("S0")->deletes.size());
        CPPUNIT_ASSERT(std::vector<int>{10} == mock("S0")->deletes[0]);
        CPPUNIT_ASSERT_EQUAL(0, BaseSetTestAccess::deleteCount(*s0));
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // T0 and SubRO are read-only, S0 (T0's root) writable. Every write on a
    // read-only set, and every emptying above one, is refused with exactly
    // one message before anything is buffered or sent.
    void testReadOnlySetsRefuseWrites()
    {
        addLabelSpace("S0", {"", "one", "two", "three"});
        addSubSet("T0", "S0", {1, 2}, true);
        addSubSet("SubRO", "Integers", integers({4, 6}), true, duzo4rar::RemoteIntegerSubSet);
        LabelRootSet* s0 = open<LabelRootSet>("S0");
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        IntegerSubSet* subRO = open<IntegerSubSet>("SubRO");
        const char* labels[] = {"two", "brandnew"};
        const int values[] = {4, 8};

        // Reads are allowed.
        CPPUNIT_ASSERT(t0->contains("one") && !t0->contains("three"));
        CPPUNIT_ASSERT_EQUAL(2, t0->getCardinality());
        CPPUNIT_ASSERT_EQUAL(1, t0->getDimension());
        CPPUNIT_ASSERT(!t0->elementCompatible(nullptr));
        CPPUNIT_ASSERT(subRO->contains(4) && !subRO->contains(5));
        CPPUNIT_ASSERT(takeMessages().empty());

        const std::string t0Refused = "T0: Write attempt on read only data.";
        const std::string subRefused = "SubRO: Write attempt on read only data.";
        const struct {
            const char* what;
            std::function<void()> write;
            std::string text;
        } cases[] = {
            {"add known", [&] { t0->add("three"); }, t0Refused},
            {"add new", [&] { t0->add("brandnew"); }, t0Refused},
            {"remove", [&] { t0->remove("one"); }, t0Refused},
            {"remove unknown", [&] { t0->remove("nosuch"); }, t0Refused},
            {"empty", [&] { t0->empty(); }, t0Refused},
            {"appendLabels", [&] { t0->appendLabels(labels, 2); }, t0Refused},
            {"setLabels", [&] { t0->setLabels(labels, 2); }, t0Refused},
            {"setLabels none", [&] { t0->setLabels(labels, 0); }, t0Refused},
            {"empty above", [&] { s0->empty(); }, t0Refused},
            {"setLabels above", [&] { s0->setLabels(labels, 2); }, t0Refused},
            {"add int", [&] { subRO->add(8); }, subRefused},
            {"add out of range", [&] { subRO->add(INT_MAX); }, subRefused},
            {"remove int", [&] { subRO->remove(4); }, subRefused},
            {"remove int not held", [&] { subRO->remove(77); }, subRefused},
            {"remove element", [&] { subRO->remove(static_cast<const varnu::IElement*>(nullptr)); }, subRefused},
            {"empty int", [&] { subRO->empty(); }, subRefused},
            {"setLabels int", [&] { subRO->setLabels(values, 2); }, subRefused},
            {"appendLabels int", [&] { subRO->appendLabels(values, 2); }, subRefused},
        };
        for (const auto& c : cases) {
            c.write();
            const std::vector<varnu::VarnuMessage> received = m_callBack.received;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<std::string>{c.text}, takeMessages());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, varnu::InvalidUse, received[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, m_session->getBufferSize());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::temporaryCount(*m_session));
            for (BaseSet* set : {static_cast<BaseSet*>(s0), static_cast<BaseSet*>(t0), static_cast<BaseSet*>(subRO)}) {
                CPPUNIT_ASSERT_MESSAGE(c.what, temporary(set).empty() && real(set).empty());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, BaseSetTestAccess::deleteCount(*set));
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 2, t0->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 3, s0->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 2, subRO->getCardinality());
        }
        for (const char* name : {"S0", "T0", "SubRO"}) {
            CPPUNIT_ASSERT_MESSAGE(name, mock(name)->inserts.empty() && mock(name)->deletes.empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, 0, mock(name)->emptyCalls);
        }

        // A writable root set may remove what its read-only subset holds.
        s0->remove("one");
        CPPUNIT_ASSERT(takeMessages().empty());
        CPPUNIT_ASSERT_EQUAL(1, BaseSetTestAccess::deleteCount(*s0));
    }

    // S0's labels have holes at 0 and 4; T0 holds 1, 2, 3, 5, 6.
    void testOrdinalsWithHoles()
    {
        standardWorld();
        LabelRootSet* s0 = open<LabelRootSet>("S0");
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        const struct {
            BaseSet* set;
            int ordinal;
            ElNr number;
        } toNumber[] = {
            {s0, 1, 1}, {s0, 3, 3}, {s0, 4, 5}, {s0, 8, 9}, {s0, 9, NoElementNr}, {s0, 0, NoElementNr},
            {t0, 1, 1}, {t0, 4, 5}, {t0, 5, 6}, {t0, 6, NoElementNr}, {t0, 0, NoElementNr}, {t0, -1, NoElementNr},
        };
        for (const auto& c : toNumber) {
            const std::string what = std::string(c.set->getName()) + " " + std::to_string(c.ordinal);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.number, c.set->ordToElNr(c.ordinal));
        }
        const struct {
            BaseSet* set;
            ElNr number;
            int ordinal;
        } toOrdinal[] = {
            {s0, 5, 4}, {s0, 9, 8}, {s0, 4, -1}, {s0, 0, -1}, {t0, 6, 5}, {t0, 5, 4}, {t0, 4, -1}, {t0, 9, -1},
        };
        for (const auto& c : toOrdinal) {
            const std::string what = std::string(c.set->getName()) + " " + std::to_string(c.number);
            BaseSet::setStoredElement(c.number);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.ordinal, c.set->elnrToOrd());
        }

        // A pending insert is flushed, and the contents reloaded, before an
        // ordinal is read.
        t0->add("nine");
        CPPUNIT_ASSERT_EQUAL(9, t0->ordToElNr(6));
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock("T0")->inserts.size());
        BaseSet::setStoredElement(9);
        CPPUNIT_ASSERT_EQUAL(6, t0->elnrToOrd());
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // Every road on which a set's inserts are dropped unsent (the set, or an
    // ancestor, emptied; its labels replaced by none) or a background flush
    // runs inside an add's reservation: the insert buffered next reaches the
    // host with the next updateData, and the budget ends at 0.
    void testInsertsAfterEmptyingReachTheHost()
    {
        const char* none[] = {"unused"};
        const struct {
            const char* what;
            const char* written;
            std::function<void(Session&)> between;
        } cases[] = {
            {"set emptied", "T0", [](Session& s) { s.openSet("T0")->empty(); }},
            {"parent emptied", "U0", [](Session& s) { s.openSet("T0")->empty(); }},
            {"labels replaced by none", "T0", [&none](Session& s) { s.openSet("T0")->setLabels(none, 0); }},
            {"nothing in between", "T0", [](Session&) {}},
        };
        for (const auto& c : cases) {
            if (&c != cases) {
                tearDown();
                setUp();
            }
            standardWorld();
            BaseSet* set = open<BaseSet>(c.written);
            set->add("seven");
            c.between(*m_session);
            m_session->updateData(0);
            // The background flush runs inside this add's reservation: the
            // budget is all but taken by another writer.
            if (std::string(c.what) == "nothing in between") {
                SessionTestAccess::setBufferSize(*m_session,
                                                 SessionTestAccess::config(*m_session).getMaxBufferSize() - 10);
            }
            set->add("eight");
            m_session->updateData(0);

            CPPUNIT_ASSERT_MESSAGE(c.what, takeMessages().empty());
            const std::vector<int> held = mock(c.written)->numbers();
            CPPUNIT_ASSERT_MESSAGE(c.what, std::find(held.begin(), held.end(), 8) != held.end());
            CPPUNIT_ASSERT_MESSAGE(c.what, real(set).empty() && temporary(set).empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, m_session->getBufferSize());
            CPPUNIT_ASSERT_MESSAGE(c.what, set->contains("eight"));
        }
    }

    // Two host labels equal ignoring case: lookups find the higher number.
    // The lower one deleted from the root set, the higher one is still found.
    void testTwinLabelSurvivesItsTwinsDelete()
    {
        addLabelSpace("S0", {"", "one", "ONE", "two"});
        LabelRootSet* s0 = open<LabelRootSet>("S0");
        varnu::IElement* e = s0->createElement();
        e->setLabel("One");
        CPPUNIT_ASSERT_EQUAL(ElNr(2), duzo4rar::Element::of(e)->getElementNr());

        s0->remove(&element(s0, 1));
        CPPUNIT_ASSERT(takeMessages().empty());
        CPPUNIT_ASSERT(s0->contains("one") && s0->contains("ONE") && s0->contains("two"));
        e->setLabel("one");
        CPPUNIT_ASSERT_EQUAL(ElNr(2), duzo4rar::Element::of(e)->getElementNr());
        CPPUNIT_ASSERT(takeMessages().empty());
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock("S0")->deletes.size());
        CPPUNIT_ASSERT(std::vector<int>{1} == mock("S0")->deletes[0]);
    }

    // A root set's delete takes the label out of the client's table at once:
    // no lookup finds it before the flush. clearBuffers drops the delete
    // unsent, so the label is back: the client's table agrees with the
    // host's again. The labels are longer than a string holds in place, so
    // that a lookup key left pointing at the removed text would still read
    // as the label.
    void testClearBuffersBringsBackPendingRootDelete()
    {
        const char* const first = "the first label, longer than sixteen";
        const char* const removed = "the second label, longer than sixteen";
        const char* const third = "the third label, longer than sixteen";
        addLabelSpace("S0", {"", first, removed, third});
        LabelRootSet* s0 = open<LabelRootSet>("S0");
        s0->remove(removed);
        CPPUNIT_ASSERT(takeMessages().empty());
        CPPUNIT_ASSERT(!s0->contains(removed));
        // Not found again: removed a second time, it is no label at all.
        s0->remove(removed);
        CPPUNIT_ASSERT_EQUAL(
            std::vector<std::string>{"S0: The label 'the second label, longer than sixteen' does not exist in the "
                                     "root set."},
            takeMessages());

        m_session->clearBuffers();

        CPPUNIT_ASSERT(s0->contains(removed) && s0->contains("THE SECOND LABEL, LONGER THAN SIXTEEN"));
        CPPUNIT_ASSERT_EQUAL(3, s0->getCardinality());
        std::vector<std::string> labels;
        varnu::ISetIterator* iterator = s0->createIterator();
        while (iterator->next())
            labels.push_back(iterator->element()->getLabel());
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{first, removed, third}), labels);
        varnu::IElement* e = s0->createElement();
        e->setLabel(removed);
        CPPUNIT_ASSERT_EQUAL(ElNr(2), duzo4rar::Element::of(e)->getElementNr());
        CPPUNIT_ASSERT(takeMessages().empty());
        m_session->updateData(0);
        CPPUNIT_ASSERT(mock("S0")->deletes.empty());
    }

    void testSetLabelsReplacesContents()
    {
        standardWorld();
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        LabelSubSet* u0 = open<LabelSubSet>("U0");
        varnu::ISetIterator* iterator = t0->createIterator();
        CPPUNIT_ASSERT(iterator && iterator->next());
        CPPUNIT_ASSERT_EQUAL(2, u0->getCardinality());
        const std::vector<std::string> outOfDate = {"T0: Iterator out of date."};

        const char* labels[] = {"two", "nine", "brandnew"};
        t0->setLabels(labels, 3);

        CPPUNIT_ASSERT(takeMessages().empty());
        CPPUNIT_ASSERT_EQUAL(3, t0->getCardinality());
        CPPUNIT_ASSERT(t0->contains("two") && t0->contains("nine") && t0->contains("brandnew"));
        CPPUNIT_ASSERT(!t0->contains("one"));
        // One call that clears the host's set first; the new label realised
        // as 10 before it.
        CPPUNIT_ASSERT((std::vector<bool>{true}) == mock("T0")->clearFirsts);
        CPPUNIT_ASSERT((std::vector<int>{2, 9, 10}) == sorted(mock("T0")->inserts.at(0)));
        CPPUNIT_ASSERT(!iterator->next());
        CPPUNIT_ASSERT_EQUAL(outOfDate, takeMessages());
        // Its subsets' copies are asked of the host again: the host keeps in
        // them what the list kept, which the client cannot know.
        CPPUNIT_ASSERT_EQUAL(static_cast<int>(mock("U0")->numbers().size()), u0->getCardinality());

        iterator->reset();
        const char* more[] = {"one"};
        t0->appendLabels(more, 1);
        CPPUNIT_ASSERT_EQUAL(4, t0->getCardinality());
        CPPUNIT_ASSERT((std::vector<bool>{true, false}) == mock("T0")->clearFirsts);
        CPPUNIT_ASSERT(!iterator->element());
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"T0: Not currently on a position."}), takeMessages());
        CPPUNIT_ASSERT(!iterator->next());
        CPPUNIT_ASSERT_EQUAL(outOfDate, takeMessages());

        // An empty list empties the set, on the host too.
        t0->setLabels(labels, 0);
        CPPUNIT_ASSERT_EQUAL(1, mock("T0")->emptyCalls);
        CPPUNIT_ASSERT(mock("T0")->numbers().empty());
        CPPUNIT_ASSERT_EQUAL(0, t0->getCardinality());
        CPPUNIT_ASSERT(takeMessages().empty());

        // The iterator goes when the application gives the set back, and
        // with it its hold on the set, which closes once its subset went.
        u0->close();
        t0->close();
        CPPUNIT_ASSERT_EQUAL(1, mock("T0")->closeCalls);
        CPPUNIT_ASSERT(!m_session->getLocalData<BaseSet>("T0"));
    }

    // A negative count, and a null array with a count above 0, are refused
    // with code 4 before the set or the host sees anything: the set keeps its
    // contents (a setLabels does not empty it) and nothing is sent. With a
    // count of 0 nothing is read from the array: the call does what it does
    // with any empty list.
    void testBadArraysAreRefused()
    {
        standardWorld();
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        IntegerSubSet* subInt = open<IntegerSubSet>("SubInt");
        const char* const* noLabels = nullptr;
        const int* noValues = nullptr;
        const char* const labels[] = {"one", "ten"};
        const int values[] = {1, 3};
        const struct {
            const char* what;
            std::function<void()> call;
            const char* text;
        } cases[] = {
            {"appendLabels of labels", [&] { t0->appendLabels(noLabels, 5); }, "T0: The array is a null pointer."},
            {"setLabels of labels", [&] { t0->setLabels(noLabels, 3); }, "T0: The array is a null pointer."},
            {"appendLabels of integers", [&] { subInt->appendLabels(noValues, 5); },
             "SubInt: The array is a null pointer."},
            {"setLabels of integers", [&] { subInt->setLabels(noValues, 3); }, "SubInt: The array is a null pointer."},
            {"appendLabels of -1 labels", [&] { t0->appendLabels(labels, -1); }, "T0: The count -1 is negative."},
            {"setLabels of -2 labels", [&] { t0->setLabels(labels, -2); }, "T0: The count -2 is negative."},
            {"appendLabels of -1 integers", [&] { subInt->appendLabels(values, -1); },
             "SubInt: The count -1 is negative."},
            {"setLabels of -1 integers", [&] { subInt->setLabels(values, -1); }, "SubInt: The count -1 is negative."},
            {"appendLabels of nothing", [&] { t0->appendLabels(noLabels, 0); }, nullptr},
            {"appendLabels of no integers", [&] { subInt->appendLabels(noValues, 0); }, nullptr},
        };
        for (const auto& c : cases) {
            c.call();
            const std::vector<varnu::VarnuMessage> received = m_callBack.received;
            const std::vector<std::string> expected = c.text ? std::vector<std::string>{c.text} : std::vector<std::string>();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, takeMessages());
            if (c.text)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, varnu::InvalidUse, received[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 5, t0->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 6, subInt->getCardinality());
            for (const char* name : {"T0", "SubInt"}) {
                CPPUNIT_ASSERT_MESSAGE(c.what, mock(name)->inserts.empty() && mock(name)->deletes.empty());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, mock(name)->emptyCalls);
            }
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(LabelSetTest);

} // namespace SetTest
