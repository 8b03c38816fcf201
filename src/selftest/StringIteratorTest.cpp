/*
 * Runs the scenarios shared by the value iterators over string values and adds the refusals of a
 * string iterator. StringValues is the adapter: the scenario templates take from it the iterator
 * type, the reading code and the strings expected at known positions. The data comes from the
 * mocks that stringMocks makes, on which the two set-up methods open an iterator, keeping its host
 * side in m_MockIterator. Errors are thrown unless a test first switches to the collecting
 * call-back, and a value can be read once the iterator has been moved onto a position.
 */
#include "selftest/StringIteratorTest.h"

#include "data/StringIterator.h"
#include "selftest/FixtureKit.h"
#include "selftest/ValueIteratorScenarios.h"
#include "sets/Element.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringIteratorTest"));

// The element numbers of the tuple's two positions.
void checktup(const varnu::ITuple* tuple, int first, int second)
{
    // internalGetElement is taken from the library's Tuple, hence the cast; a tuple of another
    // kind fails the check instead of being read through null.
    const Tuple* t = dynamic_cast<const Tuple*>(tuple);
    CPPUNIT_ASSERT(t);
    VARNU_ASSERT_EQUAL(first, t->internalGetElement(0)->getElementNr());
    VARNU_ASSERT_EQUAL(second, t->internalGetElement(1)->getElementNr());
}

// "P" holds "art" at (1,6), "hex" at (5,8) and "ads" at the first tuple.
struct StringValues {
    typedef StringIterator Iterator;

    // The member hides the free function of the same name, so the qualified call is needed:
    // without it this would call itself without end.
    static void checktup(const varnu::ITuple* tuple, int first, int second) { duzo4rar::checktup(tuple, first, second); }

    // The string read into, kept across the reads.
    struct Reader {
        explicit Reader(Iterator*) {}
        void close() {}
        std::string text;
    };

    static const std::string& read(Reader& reader, Iterator* it)
    {
        // The result refers to the reader's own text, so the next read through the same reader
        // overwrites it.
        it->getValue(reader.text);
        return reader.text;
    }
    static void checkFirstValue(Reader& reader, Iterator* it)
    {
        VARNU_ASSERT_EQUAL(std::string("art"), read(reader, it));
    }
    static void checkSecondValue(Reader& reader, Iterator* it)
    {
        VARNU_ASSERT_EQUAL(std::string("hex"), read(reader, it));
    }
    // The refused reads have tests of their own.
    static void refuseValues(Iterator*, varnu::ITuple*) {}

    static void checkFirstAs(Iterator* it)
    {
        const std::string text = it->asString();
        VARNU_ASSERT_EQUAL(std::string("art"), text);
        VARNU_ASSERT_EQUAL(std::string("art"), std::string(it->asCString()));
    }
    static void checkSecondAs(Iterator* it) { VARNU_ASSERT_EQUAL(std::string("hex"), it->asString()); }
    static void refuseAs(Iterator*) {}

    static void readOnce(Iterator* it)
    {
        Reader reader(it);
        it->next();
        VARNU_ASSERT_EQUAL(std::string("ads"), read(reader, it));
        it->close();
    }
};

// The string mocks over "T0" x "T1".
auto stringMocks(UnitBaseTest* fixture)
{
    return [fixture](const char* name, bool readOnly) { return fixture->getMockStringData2D(name, readOnly); };
}

} // namespace

void StringIteratorTest::tearDown()
{
    UnitBaseTest::tearDown();
    m_MockIterator = nullptr;
}

StringIterator* StringIteratorTest::setUp2D()
{
    initDomainSets3D();
    return valueiter::openValueIterator<StringIterator>(*this, stringMocks(this), "P", false, m_MockIterator);
}

StringIterator* StringIteratorTest::ReadOnlyDataIter()
{
    return valueiter::openValueIterator<StringIterator>(*this, stringMocks(this), "roP", true, m_MockIterator);
}

void StringIteratorTest::testCreateElement()
{
    StringIterator* it = setUp2D();
    CPPUNIT_ASSERT(it);
    kit::expectThrow<varnu::InvalidUseException>([it] { it->createElementValue(); },
                                                 "StringIterator should throw at createElement.");
    it->close();
}

void StringIteratorTest::testGetValue()
{
    valueiter::testGetValue<StringValues>(*this);
}

void StringIteratorTest::testGetValueError()
{
    StringIterator* it = setUp2D();
    CPPUNIT_ASSERT(it);
    // The step puts the iterator on a position, so the refusal is for the double and not for the
    // missing position that testAsError provokes.
    it->next();
    double value = 0.0;
    kit::expectThrow<varnu::InvalidUseException>([&] { it->getValue(value); },
                                                 "getvalue with a double should fail in a stringiterator.");
    it->close();
}

void StringIteratorTest::testAs()
{
    valueiter::testAs<StringValues>(*this);
}

void StringIteratorTest::testAsError()
{
    StringIterator* it = setUp2D();
    CPPUNIT_ASSERT(it);
    // Switched before the read: in the default mode asString would throw and no message would
    // reach m_MockCB.
    userIgnoreError();
    it->asString();
    kit::expectMessages(m_MockCB.m_messages, kit::failure(1, "P: Not currently on a position."));
}

} // namespace duzo4rar
