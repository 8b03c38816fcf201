// Tuples against the in-process mock host: positions and their index
// checks, translation of the public value class (checked and adding),
// printing, copies and clones (also past the close of the source and of
// its sets), renumbering by the next flush, and how tuples end.
#include "SetTestSupport.h"
#include "WritesAfterLastClose.h"

#include "sets/Element.h"
#include "sets/IntElement.h"
#include "sets/Tuple.h"

#include <functional>
#include <sstream>

using duzo4rar::Element;
using duzo4rar::InternTuple;
using duzo4rar::Tuple;
using duzo4rar::integerElNr;

namespace SetTest {

namespace {

typedef std::vector<Common::SmartPtr<BaseSet> > Domain;

// Gives the raw element numbers in position order, so a test compares a whole tuple in one
// assertion. A number is taken as it stands, temporary ones included; a tuple without positions
// gives an empty vector.
std::vector<ElNr> numbers(const Tuple& t)
{
    std::vector<ElNr> result;
    for (int i = 0; i < t.getDimension(); ++i)
        result.push_back(t.internalGetElement(i)->getElementNr());
    return result;
}

// Takes the public interface, so that the ITuple a clone() returns prints through the same path as
// a Tuple.
std::string printed(const varnu::ITuple& t)
{
    std::ostringstream out;
    t.printLabels(out);
    return out.str();
}

} // namespace

// Each test builds tuples with plain new over T0 and SubInt. A tuple enters the session's registry
// as it is made, so a test ends it with close() or leaves it to the session, and must not delete
// it. Taking the messages also empties the collected list, so each check sees only what was
// reported since the one before.
class TupleTest : public SetFixture {
    CPPUNIT_TEST_SUITE(TupleTest);
    CPPUNIT_TEST(testPositions);
    CPPUNIT_TEST(testSetTupleAndInsertTuple);
    CPPUNIT_TEST(testPrintAndLog);
    CPPUNIT_TEST(testCloneOutlivesItsSource);
    CPPUNIT_TEST(testCloneOfATemporaryNumber);
    CPPUNIT_TEST(testCopy);
    CPPUNIT_TEST(testHowTuplesEnd);
    CPPUNIT_TEST(testValueClassIndexCheck);
    CPPUNIT_TEST(testSetFailingAsTheTupleGoes);
    CPPUNIT_TEST_SUITE_END();

public:
    // The order matters: open() asserts that the set is there, so the session and the mocks of the
    // standard world must exist first. testSetFailingAsTheTupleGoes calls this a second time,
    // which also refills the two set pointers.
    void setUp() override
    {
        SetFixture::setUp();
        standardWorld();
        m_t0 = open<BaseSet>("T0");
        m_subInt = open<BaseSet>("SubInt");
    }

    // T0 x SubInt: an Element and an IntElement, unassigned.
    void testPositions()
    {
        Tuple* t = new Tuple(2, {m_t0, m_subInt});
        CPPUNIT_ASSERT_EQUAL(2, t->getDimension());
        CPPUNIT_ASSERT(!dynamic_cast<duzo4rar::IntElement*>(t->internalGetElement(0)));
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::IntElement*>(t->internalGetElement(1)));
        // Both accessors lead to the same object, so a label set through the public one is seen
        // through the internal one.
        CPPUNIT_ASSERT_EQUAL(static_cast<varnu::IElement*>(t->internalGetElement(1)), t->getElement(1));
        // An index outside 0 to 1 gives null and a message with code 4; nothing is thrown. The two
        // calls take the edges, one below the first position and one equal to the dimension, the
        // second through the const overload.
        CPPUNIT_ASSERT(!t->getElement(-1));
        CPPUNIT_ASSERT(!static_cast<const Tuple*>(t)->getElement(2));
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"4 Tuple: The index is negative.",
                                                       "4 Tuple: The index is too high."}),
                             takeCodedMessages());
        // Valid once every position holds an element.
        CPPUNIT_ASSERT(!t->isValid());
        t->getElement(0)->setLabel("one");
        CPPUNIT_ASSERT(!t->isValid());
        t->getElement(1)->setIntLabel(2);
        CPPUNIT_ASSERT(t->isValid());
        // S0's labels end at nine, so "ten" names nothing. The failed assignment leaves the
        // position invalid instead of keeping "one", and one bad position makes the whole tuple
        // invalid.
        t->getElement(0)->setLabel("ten");
        CPPUNIT_ASSERT(!t->isValid());
        takeMessages();
        // Without sets there is none to take the session from, so it is passed in. With no
        // position to fail the check, such a tuple counts as valid.
        Tuple* none = new Tuple(m_session);
        CPPUNIT_ASSERT(none->isValid());
        CPPUNIT_ASSERT_EQUAL(0, none->getDimension());
        t->close();
        none->close();
    }

    void testSetTupleAndInsertTuple()
    {
        Tuple* t = new Tuple(2, {m_t0, m_subInt});
        // Labels are found ignoring case: "Three" gives number 3, the place of "three" in S0's
        // table.
        t->setTuple(varnu::Tuple().add("Three").add(4));
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{3, integerElNr(4)}), numbers(*t));
        CPPUNIT_ASSERT(takeMessages().empty());

        // The rows run in order on one tuple, so the numbers of each row build on the row before.
        // A wrong size is refused before any position changes. Otherwise positions are set from
        // the left up to the first failure: "seven" is known to S0 but missing from T0, so its 7
        // is stored and reported, and the 6 after it is never reached. In the last row the 1 is
        // refused outright, so position 0 keeps its number and the 8 is not tried.
        const struct {
            const char* what;
            varnu::Tuple tuple;
            std::vector<ElNr> numbers;
            const char* message;
        } refusals[] = {
            {"size", varnu::Tuple().add("one"), {3, integerElNr(4)},
             "4 Tuple: The dimension of the tuple (1) does not match the dimension of the data (2).\n"},
            // The first position stays set.
            {"label on integers", varnu::Tuple().add("two").add("seven"), {2, integerElNr(4)},
             "4 SubInt: Setting 'seven': Set is a subset of integers."},
            {"label missing from the set", varnu::Tuple().add("seven").add(6), {7, integerElNr(4)},
             "5 T0: The label 'seven' does not exist in the set."},
            {"integer missing from the set", varnu::Tuple().add("one").add(7), {1, integerElNr(7)},
             "5 SubInt: The element '7' is not in the set."},
            {"integer on labels", varnu::Tuple().add(1).add(8), {1, integerElNr(7)},
             "4 T0: Setting 1: Set is no subset of Integers."},
        };
        for (const auto& r : refusals) {
            t->setTuple(r.tuple);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, r.numbers, numbers(*t));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, std::vector<std::string>{r.message}, takeCodedMessages());
        }

        // An unset entry leaves its position.
        varnu::Tuple partial(2);
        // Only entry 1 is filled. Position 0 therefore keeps the 1 that the row "integer missing
        // from the set" left there.
        partial.set(1, 10);
        t->setTuple(partial);
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{1, integerElNr(10)}), numbers(*t));

        // Inserting adds what the sets lack; a label new to the host gets a
        // temporary number.
        t->insertTuple(varnu::Tuple().add("brandnew").add(7));
        CPPUNIT_ASSERT(duzo4rar::isTemporaryElNr(numbers(*t)[0]));
        // An integer has its final number at once, even before the flush; only the new label has
        // to wait for the host.
        CPPUNIT_ASSERT_EQUAL(integerElNr(7), numbers(*t)[1]);
        CPPUNIT_ASSERT(m_session->openSet("T0")->contains("brandnew"));
        CPPUNIT_ASSERT(m_session->openSet("SubInt")->contains(7));
        m_session->updateData(0);
        // S0's table held the numbers 0 to 9, so the host gives "brandnew" 10. The flush puts it
        // into the tuple's element in place of the temporary number; the integer stays as it was.
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{10, integerElNr(7)}), numbers(*t));
        CPPUNIT_ASSERT(takeMessages().empty());
        t->close();
    }

    void testPrintAndLog()
    {
        Tuple* t = new Tuple(2, {m_t0, m_subInt});
        t->setTuple(varnu::Tuple().add("three").add(4));
        CPPUNIT_ASSERT_EQUAL(std::string("('three', 4)"), printed(*t));
        // Printing shows labels, while the log shows the raw element numbers: the integer 4
        // appears as 1073741826.
        CPPUNIT_ASSERT_EQUAL(std::string("{3,1073741826}"), std::string(t->logTuple()));
        // The log looks up no label, so even a number that stands for nothing, such as -1 here, is
        // written as it is and causes no message.
        t->internalGetElement(1)->setElementNr(-1);
        CPPUNIT_ASSERT_EQUAL(std::string("{3,-1}"), std::string(t->logTuple()));
        Tuple* none = new Tuple(m_session);
        CPPUNIT_ASSERT_EQUAL(std::string("()"), printed(*none));
        CPPUNIT_ASSERT_EQUAL(std::string("{}"), std::string(none->logTuple()));
        CPPUNIT_ASSERT(takeMessages().empty());
        t->close();
        none->close();
    }

    // The tuple's elements hold their sets: a clone made after the
    // application gave the sets back prints and works after the source
    // closed; the sets close when the last tuple goes.
    void testCloneOutlivesItsSource()
    {
        varnu::ISetData* t1 = m_session->openSet("T1");
        // The smart pointer takes a reference of its own to T1, beside the one openSet gave the
        // application. That is why closing t1 below does not yet reach the host.
        Tuple* source = new Tuple(2, {m_t0, Common::SmartPtr<BaseSet>(dynamic_cast<BaseSet*>(t1))});
        source->setTuple(varnu::Tuple().add("two").add("alpha"));
        t1->close();
        CPPUNIT_ASSERT_EQUAL(0, mock("T1")->closeCalls);

        varnu::ITuple* clone = source->clone();
        source->close();
        CPPUNIT_ASSERT_EQUAL(0, mock("T1")->closeCalls);
        CPPUNIT_ASSERT_EQUAL(std::string("('two', 'alpha')"), printed(*clone));
        CPPUNIT_ASSERT(clone->isValid());
        // Assigning a label needs the set, not just a stored number, so this shows that the
        // clone's own reference keeps T1 usable after the source has gone.
        clone->getElement(1)->setLabel("ALPHA");
        CPPUNIT_ASSERT_EQUAL(1, clone->getElement(1)->getOrdinal());
        Tuple* zero = new Tuple(m_session);
        varnu::ITuple* none = zero->clone();
        // Even without positions a clone is a separate object, which has to be closed for itself.
        CPPUNIT_ASSERT(none != zero);
        CPPUNIT_ASSERT_EQUAL(0, none->getDimension());

        clone->close();
        none->close();
        zero->close();
        // The host sees exactly one close, when the clone gives back the last reference.
        CPPUNIT_ASSERT_EQUAL(1, mock("T1")->closeCalls);
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::tupleCount(*m_session));
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    void testCloneOfATemporaryNumber()
    {
        Tuple* source = new Tuple(1, {m_t0});
        source->insertTuple(varnu::Tuple().add("brandnew"));
        Tuple* clone = dynamic_cast<Tuple*>(source->clone());
        CPPUNIT_ASSERT(clone);
        CPPUNIT_ASSERT_EQUAL(numbers(*source), numbers(*clone));
        CPPUNIT_ASSERT(duzo4rar::isTemporaryElNr(numbers(*clone)[0]));
        // Both tuples wait with the same temporary number, and the flush has to renumber each of
        // them, not only the one that inserted the label.
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{10}, numbers(*clone));
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{10}, numbers(*source));
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    void testCopy()
    {
        BaseSet* s1 = open<BaseSet>("S1");
        Tuple* t = new Tuple(2, {m_t0, m_subInt});
        Tuple* other = new Tuple(2, {open<BaseSet>("S0"), m_subInt});
        other->setTuple(varnu::Tuple().add("seven").add(12));
        // S0 and its subset T0 are compatible, so the number 7 is taken over although T0 lacks
        // "seven". Unlike setTuple, copy reports nothing about that: the messages taken below hold
        // only the three refusals.
        t->copy(other);
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{7, integerElNr(12)}), numbers(*t));

        Tuple* wide = new Tuple(3, {m_t0, m_subInt, m_t0});
        Tuple* foreign = new Tuple(2, {m_subInt, s1});
        foreign->setTuple(varnu::Tuple().add(2).add("beta"));
        Tuple* unset = new Tuple(2, {m_t0, m_subInt});
        unset->getElement(0)->setLabel("one");
        // Each source fails at another stage: wide on its dimension, before any position changes;
        // foreign at position 0, where integers meet labels, so position 1 is not tried; unset at
        // position 1, after its "one" has been copied.
        t->copy(wide);
        t->copy(foreign);
        t->copy(unset);
        CPPUNIT_ASSERT_EQUAL(
            (std::vector<std::string>{
                "4 Tuple: The dimension of the tuple (3) does not match the dimension of the data (2).\n",
                "4 T0: The elements are not compatible.", "4 SubInt: Invalid element."}),
            takeCodedMessages());
        // The position before the failing one stays copied.
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{1, integerElNr(12)}), numbers(*t));
    }

    // An application tuple leaves the registry with close(); an internal
    // one only with internalClose; the session deletes the rest.
    void testHowTuplesEnd()
    {
        Tuple* application = new Tuple(1, {m_t0});
        InternTuple* internal = new InternTuple(1, {m_subInt});
        CPPUNIT_ASSERT_EQUAL(size_t(2), SessionTestAccess::tupleCount(*m_session));
        // On an internal tuple the public close() has no effect, so the count stays at 2.
        internal->close();
        CPPUNIT_ASSERT_EQUAL(size_t(2), SessionTestAccess::tupleCount(*m_session));
        internal->internalClose(false);
        application->close();
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::tupleCount(*m_session));
        new Tuple(1, {m_t0});
        CPPUNIT_ASSERT(takeMessages().empty());
        // Left to the session's close (LeakSanitizer checks it is deleted).
    }

    // The tuple holds the last references of S1 and U0. S1 fails to send its
    // new label as it goes; the call-back that receives the failure closes
    // the session, or closes all data, and either deletes U0, which the
    // tuple then must not give back (the sanitizer build checks).
    void testSetFailingAsTheTupleGoes()
    {
        for (bool wholeSession : {true, false}) {
            // The first round deleted the session, so the second needs a whole new world.
            if (!wholeSession) {
                tearDown();
                setUp();
            }
            varnu::ISetData* s1 = m_session->openSet("S1");
            varnu::ISetData* u0 = m_session->openSet("U0");
            Tuple* tuple = new Tuple(2, {dynamic_cast<BaseSet*>(s1), dynamic_cast<BaseSet*>(u0)});
            TestSupport::addAfterTheLastClose(s1, "gamma");
            // Gives back the application's reference, so that U0 now lives only through the tuple.
            u0->close();
            mock("S1")->setDefaultError();
            ClosingCallBack closing(m_session, wholeSession);
            m_session->setCallBack(&closing);

            // Giving back S1 sends its waiting label, the mock answers with an error, and the
            // call-back closes the session or its data while this call is still running.
            tuple->close();

            CPPUNIT_ASSERT_EQUAL(1, closing.calls);
            CPPUNIT_ASSERT_EQUAL(std::string("Session: muhahahahahaha"), closing.received.at(0).text);
            if (wholeSession) {
                m_session = nullptr;
            } else {
                // The call-back is local to this round, so the surviving session must be pointed
                // back at the fixture's before it goes out of scope.
                m_session->setCallBack(&m_callBack);
                CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
                CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::tupleCount(*m_session));
            }
        }
    }

    void testValueClassIndexCheck()
    {
        varnu::Tuple t(1);
        CPPUNIT_ASSERT_EQUAL(int(varnu::Tuple::Unset), t[0].kind);
        t.set(0, "x");
        // The tuple began with one entry and add() appends behind it, so 5 lands at index 1 and
        // index 2 is the first one out of bounds.
        t.add(5);
        CPPUNIT_ASSERT_EQUAL(2, t.size());
        CPPUNIT_ASSERT_EQUAL(std::string("x"), t[0].label);
        CPPUNIT_ASSERT_EQUAL(int(varnu::Tuple::Integer), t.getEntry(1).kind);
        CPPUNIT_ASSERT_EQUAL(5, t[1].integer);
        // The value class throws on a bad index, where the session's tuple reports a message.
        // Wrapping each access in a function delays it until the try block below. The third row
        // shows that set(), unlike add(), does not make the tuple grow.
        const struct {
            const char* what;
            std::function<void()> access;
        } outOfBounds[] = {
            {"index -1", [&] { (void)t[-1]; }},
            {"index size", [&] { (void)t[2]; }},
            {"set past the end", [&] { t.set(2, 1); }},
            {"negative dimension", [] { varnu::Tuple bad(-1); }},
        };
        for (const auto& o : outOfBounds) {
            try {
                o.access();
                // CPPUNIT_FAIL throws an exception of another type, which the handler below does
                // not catch, so an access that throws nothing fails the test.
                CPPUNIT_FAIL(std::string(o.what) + ": nothing thrown");
            } catch (const varnu::InvalidUseException& e) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(o.what, std::string("argument out of bounds"), std::string(e.what()));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(o.what, varnu::InvalidUse, e.which());
            }
        }
    }

private:
    // The fixture keeps these two sets open during a test, so a tuple that ends gives back only
    // its own references to them.
    BaseSet* m_t0 = nullptr;
    BaseSet* m_subInt = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(TupleTest);

} // namespace SetTest
