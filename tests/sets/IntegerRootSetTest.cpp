/*
 * Exercises the read-only root set of all integers through a session opened by the shared fixture.
 * The tests check the mapping between int values, element numbers and ordinals at both ends of the
 * range, then how each kind of write is refused. Refusals take two routes: public writes report
 * one message to the callback, while the internal adds throw the message instead. Counts of
 * callback calls tell the two apart.
 */
#include "SessionTestSupport.h"

#include "sets/ElementSpace.h"
#include "sets/IntegerRootSet.h"

#include <climits>
#include <functional>
#include <string>

using duzo4rar::ElNr;
using duzo4rar::IntegerRootSet;

namespace SessionTest {

class IntegerRootSetTest : public SessionFixtureBase {
    CPPUNIT_TEST_SUITE(IntegerRootSetTest);
    CPPUNIT_TEST(testContains);
    CPPUNIT_TEST(testOrdinals);
    CPPUNIT_TEST(testWritesAreRefused);
    CPPUNIT_TEST(testInternalAddsThrow);
    CPPUNIT_TEST(testLabelContainsIsInvalidUse);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        SessionFixtureBase::setUp();
        // The base setUp must run first, since m_session is used here. The cast gives null if the
        // session opens "Integers" as another type, and the assertion then stops the test before
        // m_set is used.
        m_set = dynamic_cast<IntegerRootSet*>(m_session->openSet("Integers"));
        CPPUNIT_ASSERT(m_set);
    }

    void testContains()
    {
        // Both ends of the range, each with its first value outside, plus the ends of int, where
        // offset arithmetic could overflow.
        const struct {
            int value;
            bool expected;
        } cases[] = {
            {-1073741820, true}, {1073741819, true}, {0, true},         {-1073741821, false},
            {1073741820, false}, {INT_MAX, false},   {INT_MIN, false},
        };
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(c.value), c.expected, m_set->contains(c.value));
        // Element numbers run from 2 to 0x7FFFFFF9 (2147483641), so the count is 2147483641 - 2 +
        // 1 = 2147483640.
        CPPUNIT_ASSERT_EQUAL(2147483640, m_set->getCardinality());
        CPPUNIT_ASSERT(m_set->inSet(2));
        CPPUNIT_ASSERT(!m_set->inSet(1));
        CPPUNIT_ASSERT(m_set->inSet(0x7FFFFFF9));
        CPPUNIT_ASSERT(!m_set->inSet(0x7FFFFFFA));
        CPPUNIT_ASSERT(m_set->isReadOnly());
        // A value out of range is an ordinary "no" and reports nothing.
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    void testOrdinals()
    {
        // Ordinals start at 1 and numbers at 2, so number = ordinal + 1: the last ordinal
        // 2147483640 gives 2147483641, which is 0x7FFFFFF9. Zero, negative and too large ordinals
        // give NoElementNr.
        const struct {
            int ordinal;
            ElNr number;
        } toNumber[] = {
            {1, 2}, {2147483640, 0x7FFFFFF9}, {0, duzo4rar::NoElementNr}, {2147483641, duzo4rar::NoElementNr},
            {-5, duzo4rar::NoElementNr},
        };
        for (const auto& c : toNumber)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(c.ordinal), c.number, m_set->ordToElNr(c.ordinal));

        const struct {
            ElNr stored;
            int ordinal;
        } toOrdinal[] = {
            {2, 1}, {0x7FFFFFF9, 2147483640}, {1, -1}, {duzo4rar::UnassignedElementNr, -1}, {-1, -1},
        };
        for (const auto& c : toOrdinal) {
            // elnrToOrd takes no argument; it works on the element stored by this static call, so
            // the store must come first in each round.
            IntegerRootSet::setStoredElement(c.stored);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(c.stored), c.ordinal, m_set->elnrToOrd());
        }
    }

    void testWritesAreRefused()
    {
        const char* labels[] = {"a"};
        const int values[] = {1};
        // Single-element writes and empty report InternalError, list writes InvalidUse, all with
        // the same text. The casts on nullptr pick the element overload, as a bare nullptr would
        // fit the label overload too.
        const struct {
            const char* name;
            std::function<void(IntegerRootSet&)> write;
            varnu::VarnuMessageCode code;
        } cases[] = {
            {"add(int)", [](IntegerRootSet& s) { s.add(5); }, varnu::InternalError},
            {"add(label)", [](IntegerRootSet& s) { s.add("a"); }, varnu::InternalError},
            {"add(element)", [](IntegerRootSet& s) { s.add(static_cast<const varnu::IElement*>(nullptr)); }, varnu::InternalError},
            {"remove(int)", [](IntegerRootSet& s) { s.remove(5); }, varnu::InternalError},
            {"remove(label)", [](IntegerRootSet& s) { s.remove("a"); }, varnu::InternalError},
            {"remove(element)", [](IntegerRootSet& s) { s.remove(static_cast<const varnu::IElement*>(nullptr)); }, varnu::InternalError},
            {"empty", [](IntegerRootSet& s) { s.empty(); }, varnu::InternalError},
            {"appendLabels(labels)", [&](IntegerRootSet& s) { s.appendLabels(labels, 1); }, varnu::InvalidUse},
            {"setLabels(labels)", [&](IntegerRootSet& s) { s.setLabels(labels, 1); }, varnu::InvalidUse},
            {"appendLabels(values)", [&](IntegerRootSet& s) { s.appendLabels(values, 1); }, varnu::InvalidUse},
            {"setLabels(values)", [&](IntegerRootSet& s) { s.setLabels(values, 1); }, varnu::InvalidUse},
        };
        for (const auto& c : cases) {
            // Reset for each row, so that the count of exactly one message belongs to this write
            // alone.
            m_callBack.calls = 0;
            m_callBack.received.clear();
            c.write(*m_set);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, 1, m_callBack.calls);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, size_t(1), m_callBack.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.code, m_callBack.received[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, std::string("Integers: The integer root set is readonly."),
                                         m_callBack.received[0].text);
        }
        CPPUNIT_ASSERT_EQUAL(2147483640, m_set->getCardinality());
        CPPUNIT_ASSERT_EQUAL(0, duzo4rar::SessionTestAccess::bufferSize(*m_session));
    }

    void testInternalAddsThrow()
    {
        for (int i = 0; i < 2; ++i) {
            try {
                if (i == 0)
                    m_set->internalAddLabel("a");
                else
                    m_set->internalAddLabel(7);
                // Reached only if the add did not throw; CppUnit's own exception is not caught by
                // the handler below, so the test fails.
                CPPUNIT_FAIL("no InternalException");
            } catch (duzo4rar::InternalException& e) {
                CPPUNIT_ASSERT_EQUAL(size_t(1), e.getMessages().size());
                CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, e.getMessages()[0].code);
                CPPUNIT_ASSERT_EQUAL(std::string("Integers: The integer root set is readonly."), e.getMessages()[0].text);
            }
        }
        CPPUNIT_ASSERT(m_set->checkInSetForWrite(12345));
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    void testLabelContainsIsInvalidUse()
    {
        // Refused for its type, not its content: 7 as an int is in the set, yet the label "7"
        // gives false and a message.
        CPPUNIT_ASSERT(!m_set->contains("7"));
        varnu::VarnuMessage message = onlyMessage();
        CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, message.code);
        CPPUNIT_ASSERT_EQUAL(std::string("Integers: Label type is integer."), message.text);
    }

private:
    IntegerRootSet* m_set = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(IntegerRootSetTest);

} // namespace SessionTest
