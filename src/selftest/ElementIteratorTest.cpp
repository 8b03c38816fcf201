/*
 * Runs the shared value-iterator scenarios against iterators whose values are elements.
 * ElementValues supplies what the scenarios need to know about this value kind: how to read a
 * value and which numbers and labels to expect. The set-up methods open an iterator over mock data
 * and leave its host side in m_MockIterator, which tearDown releases last.
 */
#include "selftest/ElementIteratorTest.h"

#include "data/ElementIterator.h"
#include "selftest/FixtureKit.h"
#include "selftest/ValueIteratorScenarios.h"
#include "sets/Element.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementIteratorTest"));

// The element numbers of the tuple's two positions.
void checktup(const varnu::ITuple* tuple, int first, int second)
{
    // internalGetElement belongs to the library's Tuple, not to the interface; a null or foreign
    // tuple yields null here and fails the next assertion.
    const Tuple* t = dynamic_cast<const Tuple*>(tuple);
    CPPUNIT_ASSERT(t);
    VARNU_ASSERT_EQUAL(first, t->internalGetElement(0)->getElementNr());
    VARNU_ASSERT_EQUAL(second, t->internalGetElement(1)->getElementNr());
}

// "P" holds element numbers of "T2": 8 ("aotta") at (1,6), 3 at (5,8), 2 at
// the first tuple.
struct ElementValues {
    typedef ElementIterator Iterator;

    // The qualification is needed: an unqualified checktup would find this member first and call
    // itself without end.
    static void checktup(const varnu::ITuple* tuple, int first, int second) { duzo4rar::checktup(tuple, first, second); }

    // A value element of the iterator.
    struct Reader {
        explicit Reader(Iterator* it) : element(it->createElementValue()) { CPPUNIT_ASSERT(element); }
        void close() { element->close(); }
        varnu::IElement* element;
    };

    // getValue refills the reader's one element, so a single Reader serves successive positions: 8
    // at the first checked tuple, then 3.
    static int read(Reader& reader, Iterator* it)
    {
        it->getValue(reader.element);
        return kit::elementOf(reader.element).getElementNr();
    }
    static void checkFirstValue(Reader& reader, Iterator* it) { VARNU_ASSERT_EQUAL(8, read(reader, it)); }
    static void checkSecondValue(Reader& reader, Iterator* it) { VARNU_ASSERT_EQUAL(3, read(reader, it)); }
    static void refuseValues(Iterator*, varnu::ITuple*) {}

    static void checkFirstAs(Iterator* it)
    {
        // Wrapping in std::string makes the assertions compare text, not pointers.
        VARNU_ASSERT_EQUAL(std::string("aotta"), std::string(it->asElement()->getLabel()));
        VARNU_ASSERT_EQUAL(std::string("aotta"), std::string(it->asCString()));
        VARNU_ASSERT_EQUAL(std::string("aotta"), it->asString());
    }
    static void checkSecondAs(Iterator* it) { VARNU_ASSERT_EQUAL(3, it->asElement()->getOrdinal()); }
    static void refuseAs(Iterator*) {}

    static void readOnce(Iterator* it)
    {
        Reader reader(it);
        it->next();
        VARNU_ASSERT_EQUAL(2, read(reader, it));
        // The iterator closes before its value element here, while createAndCloseElement closes
        // them the other way round, so both orders are exercised.
        it->close();
        reader.close();
    }
};

// An element iterator's value element, made and closed, then the iterator.
void createAndCloseElement(ElementIterator* it)
{
    CPPUNIT_ASSERT(it);
    varnu::IElement* element = it->createElementValue();
    CPPUNIT_ASSERT_MESSAGE("a value element", element);
    element->close();
    it->close();
}

// The element mocks over "T0" x "T1" with range "T2".
auto elementMocks(UnitBaseTest* fixture)
{
    // The fixture is captured as a bare pointer, so it must outlive the returned callable.
    return [fixture](const char* name, bool readOnly) { return fixture->getMockElementData2D(name, readOnly, "T2"); };
}

} // namespace

void ElementIteratorTest::tearDown()
{
    UnitBaseTest::tearDown();
    m_MockIterator = nullptr;
}

ElementIterator* ElementIteratorTest::setUp2D()
{
    initDomainSets3D();
    return valueiter::openValueIterator<ElementIterator>(*this, elementMocks(this), "P", false, m_MockIterator);
}

ElementIterator* ElementIteratorTest::ReadOnlyDataIter()
{
    // Builds no domain sets itself, hence the need for setUp2D's initDomainSets3D beforehand.
    return valueiter::openValueIterator<ElementIterator>(*this, elementMocks(this), "roP", true, m_MockIterator);
}

void ElementIteratorTest::testCreateElement()
{
    createAndCloseElement(setUp2D());
    createAndCloseElement(ReadOnlyDataIter());
}

void ElementIteratorTest::testGetValue()
{
    valueiter::testGetValue<ElementValues>(*this);
}

void ElementIteratorTest::testAs()
{
    valueiter::testAs<ElementValues>(*this);
}

} // namespace duzo4rar
