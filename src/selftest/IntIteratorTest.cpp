/*
 * Supplies the shared value-iterator scenarios with integer data. IntValues tells them how to read
 * an int, which values to expect and which reads must be refused, and intMocks hands over the
 * function that makes the host data. Both tests just run a scenario with IntValues on this
 * fixture. setUp2D also builds the domain sets, and ReadOnlyDataIter relies on them because it
 * builds none of its own.
 */
#include "selftest/IntIteratorTest.h"

#include "data/IntIterator.h"
#include "selftest/FixtureKit.h"
#include "selftest/ValueIteratorScenarios.h"
#include "sets/Element.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntIteratorTest"));

// The element numbers of the tuple's two positions.
void checktup(const varnu::ITuple* tuple, int first, int second)
{
    // A null tuple or one of another class gives null here, and the assertion ends the test before
    // the element numbers are read.
    const Tuple* t = dynamic_cast<const Tuple*>(tuple);
    CPPUNIT_ASSERT(t);
    VARNU_ASSERT_EQUAL(first, t->internalGetElement(0)->getElementNr());
    VARNU_ASSERT_EQUAL(second, t->internalGetElement(1)->getElementNr());
}

const char* const NotString = "expected throw (not a string iterator";
const char* const NotElement = "expected throw (not an element iterator";

// "P" holds 8 at (1,6), 3 at (5,8) and 2 at the first tuple; an integer
// iterator refuses strings and elements.
struct IntValues {
    typedef IntIterator Iterator;

    // The qualification is needed: inside the struct the plain name would find this member and
    // call it without end.
    static void checktup(const varnu::ITuple* tuple, int first, int second) { duzo4rar::checktup(tuple, first, second); }

    // Nothing besides the iterator.
    struct Reader {
        explicit Reader(Iterator*) {}
        void close() {}
    };

    // The int argument selects the integer overload of getValue; the string and element overloads
    // are the ones refuseValues expects to throw.
    static int read(Iterator* it)
    {
        int value = 0;
        it->getValue(value);
        return value;
    }
    static void checkFirstValue(Reader&, Iterator* it) { VARNU_ASSERT_EQUAL(8, read(it)); }
    static void checkSecondValue(Reader&, Iterator* it) { VARNU_ASSERT_EQUAL(3, read(it)); }
    static void refuseValues(Iterator* it, varnu::ITuple* tuple)
    {
        std::string text;
        kit::expectThrow<varnu::InvalidUseException>([&] { it->getValue(text); }, NotString);
        kit::expectThrow<varnu::InvalidUseException>([&] { it->getValue(tuple->getElement(0)); }, NotElement);
    }

    static void checkFirstAs(Iterator* it) { VARNU_ASSERT_EQUAL(8, it->asInt()); }
    static void checkSecondAs(Iterator* it) { VARNU_ASSERT_EQUAL(3, it->asInt()); }
    static void refuseAs(Iterator* it)
    {
        kit::expectThrow<varnu::InvalidUseException>([&] { it->asString(); }, NotString);
        kit::expectThrow<varnu::InvalidUseException>([&] { it->asElement(); }, NotElement);
    }

    static void readOnce(Iterator* it)
    {
        it->next();
        VARNU_ASSERT_EQUAL(2, read(it));
        it->close();
    }
};

// The integer mocks over "T0" x "T1".
auto intMocks(UnitBaseTest* fixture)
{
    // Only the fixture pointer is captured, so the function must not outlive the fixture; it makes
    // no mock until it is called.
    return [fixture](const char* name, bool readOnly) { return fixture->getMockIntData2D(name, readOnly); };
}

} // namespace

void IntIteratorTest::tearDown()
{
    UnitBaseTest::tearDown();
    m_MockIterator = nullptr;
}

IntIterator* IntIteratorTest::setUp2D()
{
    initDomainSets3D();
    return valueiter::openValueIterator<IntIterator>(*this, intMocks(this), "P", false, m_MockIterator);
}

IntIterator* IntIteratorTest::ReadOnlyDataIter()
{
    return valueiter::openValueIterator<IntIterator>(*this, intMocks(this), "roP", true, m_MockIterator);
}

void IntIteratorTest::testGetValue()
{
    valueiter::testGetValue<IntValues>(*this);
}

void IntIteratorTest::testAs()
{
    valueiter::testAs<IntValues>(*this);
}

} // namespace duzo4rar
