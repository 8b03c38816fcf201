#ifndef DUZO4RAR_VALUEITERATORSCENARIOS_H
#define DUZO4RAR_VALUEITERATORSCENARIOS_H

// The scenarios the value-iterator twins share (ElementIteratorTest,
// IntIteratorTest, StringIteratorTest): each fixture opens a value iterator
// of its own class over a two-dimensional identifier of the standard test
// world, steps to the third tuple (1,6), searches (5,8) and reads the value
// there in the ways its value kind allows.
//
// A scenario is a free template over the fixture and a Kind, a class each
// fixture writes in its own source file:
//
//   typedef ... Iterator;            the fixture's iterator class
//   static void checktup(const varnu::ITuple*, int, int)
//                                    the fixture's own tuple check
//   struct Reader                    what reading needs besides the
//                                    iterator (a value element, or nothing);
//     Reader(Iterator*)              made after the iterator and its tuple,
//     void close()                   closed after both
//   static void checkFirstValue(Reader&, Iterator*)
//   static void checkSecondValue(Reader&, Iterator*)
//                                    the value read at (1,6), at (5,8)
//   static void refuseValues(Iterator*, varnu::ITuple*)
//                                    the reads the kind must refuse (the
//                                    tuple's elements at hand)
//   static void checkFirstAs(Iterator*), checkSecondAs(Iterator*),
//   refuseAs(Iterator*)              the same through the as operations
//   static void readOnce(Iterator*)  steps once on a fresh iterator over the
//                                    read-only twin, reads the first value
//                                    and closes the iterator
//
// and the fixture offers setUp2D() and ReadOnlyDataIter(), both answering
// Kind::Iterator*. The mock factory of each fixture goes to openValueIterator.
//
// Threads: everything runs on the test's thread; the iterator mocks answer
// the block requests inside the request.

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "testhost/MockBaseData.h"
#include "testhost/MockIterator.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"
#include "Varnu.h"

namespace duzo4rar {
namespace valueiter {

// Tuples the iterator reads ahead in every twin.
const int TuplesAhead = 100;

// The mock of that name from makeMock(name, readOnly), registered with the
// fixture's gate (open: answers are not held back), the identifier opened
// with openMultiDim and an iterator of 100 tuples ahead made on it, cast to
// It (null when it is of another class). mockIterator then holds the first
// open iterator mock of the data mock (the one the new iterator opened), the
// reference held before released. The identifier and the iterator are left
// to the test and the session.
template <class It, class MakeMock>
It* openValueIterator(UnitBaseTest& fixture, MakeMock makeMock, const char* name, bool readOnly,
                      Common::SmartPtr<MockBaseIterator>& mockIterator)
{
    {
        // Held while it is registered and opened.
        Common::SmartPtr<MockBaseData> mock(makeMock(name, readOnly));
        CPPUNIT_ASSERT_MESSAGE(name, mock);
        fixture.m_MockSession->addData(mock.get(), &fixture.m_RunState);
    }
    varnu::IMultiDimData* data = fixture.m_Session->openMultiDim(name);
    CPPUNIT_ASSERT_MESSAGE(name, data);
    It* it = dynamic_cast<It*>(data->createIterator(TuplesAhead));
    MockBaseData* mock = fixture.m_MockSession->getMockData(name);
    CPPUNIT_ASSERT_MESSAGE(name, mock);
    mockIterator = mock->firstIterator();
    return it;
}

// next() three times, its answers not looked at.
template <class It>
void advance3(It* it)
{
    for (int i = 0; i < 3; ++i)
        it->next();
}

// A two-dimensional varnu::Tuple of two labels.
inline varnu::Tuple labels(const char* first, const char* second)
{
    varnu::Tuple tuple(2);
    tuple.set(0, first);
    tuple.set(1, second);
    return tuple;
}

// The third tuple is (1,6), and getTuple copies it into the caller's tuple;
// the value there, then a search with that tuple's positions set to "five"
// and "ocho" lands on (5,8) and the value there; the conversions the kind
// refuses. Then a fresh iterator over the read-only twin reads its first
// value.
template <class Kind, class Fixture>
void testGetValue(Fixture& fixture)
{
    typename Kind::Iterator* it = fixture.setUp2D();
    CPPUNIT_ASSERT(it);
    varnu::ITuple* tuple = it->createTuple();
    typename Kind::Reader reader(it);
    advance3(it);
    it->getTuple(tuple);
    Kind::checktup(tuple, 1, 6);
    Kind::checkFirstValue(reader, it);

    tuple->getElement(0)->setLabel("five");
    tuple->getElement(1)->setLabel("ocho");
    it->lowerBound(tuple);
    Kind::checktup(tuple, 5, 8);
    Kind::checkSecondValue(reader, it);
    Kind::refuseValues(it, tuple);
    it->close();
    tuple->close();
    reader.close();

    typename Kind::Iterator* readOnly = fixture.ReadOnlyDataIter();
    CPPUNIT_ASSERT(readOnly);
    Kind::readOnce(readOnly);
}

// tuple() is the iterator's own tuple, one object for the iterator's life:
// the pointer taken at (1,6) shows (5,8) after a search with a varnu::Tuple
// of labels; the values through the as operations at both places, and the
// as operations the kind refuses.
template <class Kind, class Fixture>
void testAs(Fixture& fixture)
{
    typename Kind::Iterator* it = fixture.setUp2D();
    CPPUNIT_ASSERT(it);
    advance3(it);
    const varnu::ITuple* own = it->tuple();
    Kind::checktup(own, 1, 6);
    Kind::checkFirstAs(it);

    it->lowerBound(labels("five", "ocho"));
    const varnu::ITuple* again = it->tuple();
    Kind::checktup(own, 5, 8);
    Kind::checktup(again, 5, 8);
    Kind::checkSecondAs(it);
    Kind::refuseAs(it);
    it->close();
}

} // namespace valueiter
} // namespace duzo4rar

#endif
