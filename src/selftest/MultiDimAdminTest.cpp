/*
 * Exercises the multi-dimensional data object "P" with its views, iterators and write buffers. A
 * test registers the domain sets and a mock "P", narrows a filter to open views or iterators, then
 * writes, flushes, empties or closes and looks at the effect. Views of one "P" influence each
 * other: a write pending in one may be flushed or discarded by an action on another, and a change
 * puts running iterators out of date. Small accessors expose iterator status, buffers and
 * registered data, while the shared worlds prepare the closing, emptying and flush-error tests.
 */
#include "selftest/MultiDimAdminTest.h"

#include "data/BaseScalarDataView.h"
#include "data/Buffer.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimIterator.h"
#include "data/MultiDimView.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "testhost/DataTestAccess.h"
#include "testhost/MockData.h"
#include "testhost/MockErrorBase.h"
#include "testhost/MockSession.h"
#include "testhost/SessionTestAccess.h"

#include "Common/SmartPtr.h"

#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

namespace duzo4rar {

namespace {

// Passed to every createIterator call here, so iterators differ in their filter or view and not in
// this setting.
const int TuplesAhead = 100;
// The text carries the prefix "P: " although the failing mock is the one behind a view: the error
// is reported under the name of the data.
const char* const FlushErrorText = "P: muhahahahahaha";

// A tuple by value holding these labels, in order.
varnu::Tuple labels(std::initializer_list<const char*> texts)
{
    // The size is fixed first and the positions are filled from 0. labels({"cuatro", "fyra"}) has
    // dimension 2, one label for each free position of the view it is written to.
    varnu::Tuple tuple(static_cast<int>(texts.size()));
    int index = 0;
    for (const char* text : texts)
        tuple.set(index++, text);
    return tuple;
}

// The mock has to be registered before the open and must be named "P", since that name is what
// openMultiDim looks up.
MultiDimAdmin& openP(UnitBaseTest& f, MockBaseData* mock)
{
    f.m_MockSession->addData(mock, &f.m_RunState);
    return dynamic_cast<MultiDimAdmin&>(*f.m_Session->openMultiDim("P"));
}

// Callers keep the filter and restrict it further for their next view, so each view is expected to
// keep the restrictions it was opened with.
varnu::IDataView* openView(varnu::IMultiDimData& p, varnu::IFilter* filter)
{
    varnu::IDataView* view = p.openView(filter);
    CPPUNIT_ASSERT(view);
    return view;
}

// A cast to a reference throws std::bad_cast on a wrong type, so the test stops here instead of
// continuing with a null pointer. asIterator works the same way.
MultiDimView& asView(varnu::IDataView* view)
{
    return dynamic_cast<MultiDimView&>(*view);
}

MultiDimIterator& asIterator(varnu::IIterator* iterator)
{
    return dynamic_cast<MultiDimIterator&>(*iterator);
}

// Returned as int, so tests cast the enumerator they expect to int before comparing.
int statusOf(varnu::IIterator* iterator)
{
    return MultiDimIteratorTestAccess::status(asIterator(iterator));
}

// Null means the view has no buffer, which differs from a buffer with no entries. The emptying
// tests tell discarded writes from flushed ones by this difference.
BufferBase* bufferOf(const MultiDimView& view)
{
    return MultiDimViewTestAccess::buffer(view);
}

// The cast gives the count the same type as literals such as 1ul, which an equality assertion on a
// single type needs.
unsigned long registered(UnitBaseTest& f)
{
    return static_cast<unsigned long>(SessionTestAccess::dataCount(*f.m_Session));
}

// Messages add up over the whole test and are not cleared here, so later checks expect the running
// total.
unsigned long messages(UnitBaseTest& f)
{
    return static_cast<unsigned long>(f.m_MockCB.m_messages.size());
}

// The mock behind the first view opened on "P", held until the test ends.
Common::SmartPtr<MockBaseData> firstViewMock(UnitBaseTest& f)
{
    // Needs at least one view to be open already. Later views do not change which mock is at the
    // front.
    MockBaseData* p = f.m_MockSession->getMockData("P");
    CPPUNIT_ASSERT(p && !p->children.empty());
    return p->children.front();
}

// The set of the element at a position of a tuple of the library.
const varnu::ISetData* setAt(varnu::ITuple* tuple, int index)
{
    // Needs the library's own Tuple to reach its elements. The result is compared by address, so a
    // test proves it is the same set object and not one with equal contents.
    Tuple* own = dynamic_cast<Tuple*>(tuple);
    CPPUNIT_ASSERT(own);
    return own->internalGetElement(index)->getSet();
}

// The label subset "SubT" of "T0" holding 4, 7 and 9, behind the gate, opened.
varnu::ISetData* openSubT(UnitBaseTest& f)
{
    // The 3 passed below is the length of this array and has to change with it.
    Coordinate<1> elements[] = {{{4}}, {{7}}, {{9}}};
    f.m_MockSession->addData(
        new MockData<1>(f.m_MockSession.get(), "SubT", 3, elements, "T0", false, RemoteLabelSubSet), &f.m_RunState);
    varnu::ISetData* subT = f.m_Session->openSet("SubT");
    CPPUNIT_ASSERT(subT);
    return subT;
}

// --- closing ----------------------------------------------------------------------

struct CloseRow {
    // True selects the world of setUpElement, false that of setUp3D.
    bool element;
    // True closes the first view by hand, so p.close() meets one view that is already closed and
    // one still open. With false it has to deal with both.
    bool closeViewFirst;
};

void closeScenario(MultiDimAdminTest& f, const CloseRow& row)
{
    MultiDimAdmin& p = row.element ? f.setUpElement() : f.setUp3D();
    varnu::IFilter* filter = p.createFilter();
    filter->restrict(0, "one");
    varnu::IDataView* v1 = openView(p, filter);
    // Restricting position 0 again replaces "one" by "two". The second view is never closed by
    // hand, so closing "P" has to take it along.
    filter->restrict(0, "two");
    openView(p, filter);
    if (row.closeViewFirst)
        v1->close();
    filter->close();
    p.close();
    // Only "Integers", which every session registers, is left.
    VARNU_ASSERT_EQUAL(1ul, registered(f));
}

// --- emptying -------------------------------------------------------------------------

struct EmptyWorld {
    // Plain pointers that own nothing; they are of use only until "P" is closed.
    MultiDimAdmin* p;
    MultiDimView* oneDim;
    BaseScalarDataView* sdv;
};

// "P"; OneDim free over "T2" at ("one", "uno"); the scalar view at ("one",
// "uno", "en"), which holds 1.0.
EmptyWorld emptyWorld(MultiDimAdminTest& f)
{
    EmptyWorld world{&f.setUp3D(), nullptr, nullptr};
    varnu::IFilter* filter = world.p->createFilter();
    filter->restrict(0, "one");
    filter->restrict(1, "uno");
    // Two of the three positions are fixed at this point, which leaves a view of dimension 1.
    // Fixing the last one in the same filter then yields the scalar view.
    world.oneDim = &asView(openView(*world.p, filter));
    filter->restrict(2, "en");
    world.sdv = &dynamic_cast<BaseScalarDataView&>(*openView(*world.p, filter));
    // Confirms a value before anything is emptied. Without it, a later cardinality of 0 would not
    // show that the emptying had removed something.
    CPPUNIT_ASSERT_DOUBLES_EQUAL(1.0, world.sdv->asDouble(), 0.1);
    VARNU_ASSERT_EQUAL(1, world.sdv->getCardinality());
    return world;
}

// --- flush errors -------------------------------------------------------------------------

struct FlushErrorWorld {
    MultiDimAdmin* p;
    varnu::IDataView* v1;
    // Stays null unless the world is built with a second view.
    varnu::IDataView* v2;
    Common::SmartPtr<MockBaseData> v1Mock;
};

// "P"; V1 free over "T1" and "T2" at "four", whose mock fails every flush;
// with a second view, V2 free over "T2" at ("four", "cuatro"). Collecting
// mode.
FlushErrorWorld flushErrorWorld(MultiDimAdminTest& f, bool secondView)
{
    FlushErrorWorld world{&f.setUp3D(), nullptr, nullptr, nullptr};
    varnu::IFilter* filter = world.p->createFilter();
    filter->restrict(0, "four");
    world.v1 = openView(*world.p, filter);
    world.v1Mock = firstViewMock(f);
    // The error goes to the mock behind V1 alone, after V1 is open. V2 gets a mock of its own,
    // without this error.
    kit::injectDefaultError(*world.v1Mock);
    if (secondView) {
        // "four" is still set at position 0, so V2 covers a part of V1. A value written through V1
        // at ("cuatro", "fyra") therefore lies inside V2 as well.
        filter->restrict(1, "cuatro");
        world.v2 = openView(*world.p, filter);
    }
    f.userIgnoreError();
    return world;
}

} // namespace

MultiDimAdmin& MultiDimAdminTest::setUp3D()
{
    // The domain sets come first because "P" refers to them by name when it is opened.
    initDomainSets3D();
    return openP(*this, getMockData3D("P", false));
}

MultiDimAdmin& MultiDimAdminTest::setUpElement()
{
    // The same domain sets are needed here, since the element data names "T2" in addition to its
    // own dimensions.
    initDomainSets3D();
    return openP(*this, getMockElementData2D("P", false, "T2"));
}

// --- closing --------------------------------------------------------------------------------

void MultiDimAdminTest::testCloseAdmin()
{
    closeScenario(*this, {false, false});
}

void MultiDimAdminTest::testCloseAdminWithRange()
{
    closeScenario(*this, {true, false});
}

void MultiDimAdminTest::testCloseView()
{
    closeScenario(*this, {false, true});
}

void MultiDimAdminTest::testCloseViewWithRange()
{
    closeScenario(*this, {true, true});
}

// --- sync and dimensions ----------------------------------------------------------------------

void MultiDimAdminTest::testSync()
{
    MultiDimAdmin& p = setUp3D();
    varnu::IFilter* filter = p.createFilter();
    // Leaves the second and third positions free, which is why the tuples below carry two labels.
    filter->restrict(0, "four");
    varnu::IDataView* v = openView(p, filter);
    Common::SmartPtr<MockBaseData> vm = firstViewMock(*this);

    // Flushing "P" flushes its default view, which holds nothing.
    v->setValue(labels({"cuatro", "fyra"}), 3.3);
    p.flush();
    VARNU_ASSERT_EQUAL(0, vm->flushCount);
    // sync flushes the writer view and waits for the answer.
    p.sync();
    VARNU_ASSERT_EQUAL(1, vm->flushCount);

    // Armed only after the first flush, which therefore succeeds. Collecting mode then turns
    // failures into messages: the total goes 0 after the flush, 1 after the sync, still 1 after an
    // idle sync, and 2 after the next failing write.
    vm->setDefaultError();
    userIgnoreError();
    // A flush does not wait for its answer.
    v->setValue(labels({"cuatro", "fyra"}), 4.3);
    v->flush();
    VARNU_ASSERT_EQUAL(0ul, messages(*this));
    // The failure is reported once.
    p.sync();
    VARNU_ASSERT_EQUAL(1ul, messages(*this));
    p.sync();
    VARNU_ASSERT_EQUAL(1ul, messages(*this));
    // The mock fails again, and this flush's failure is reported.
    v->setValue(labels({"cuatro", "fyra"}), 5.3);
    p.sync();
    VARNU_ASSERT_EQUAL(2ul, messages(*this));
}

void MultiDimAdminTest::testDimension()
{
    MultiDimAdmin& p = setUp3D();
    varnu::IFilter* filter = p.createFilter();
    // Each fixed position takes one dimension away: 3 - 1 = 2, then 1, then 0. The filter keeps
    // the earlier restrictions from round to round.
    const struct {
        const char* label;
        int dimension;
    } fixes[] = {{"one", 2}, {"dos", 1}, {"tre", 0}};
    varnu::IDataView* onetwothree = nullptr;
    for (int i = 0; i < 3; ++i) {
        filter->restrict(i, fixes[i].label);
        onetwothree = openView(p, filter);
        VARNU_ASSERT_EQUAL_MESSAGE(fixes[i].label, fixes[i].dimension, onetwothree->getDimension());
    }
    // The pointer still refers to the last view, the one with dimension 0, and such a view must
    // offer the scalar interface.
    CPPUNIT_ASSERT(dynamic_cast<varnu::IScalarDataView*>(onetwothree));
    filter->close();
    p.close();
}

// --- iterators --------------------------------------------------------------------------------

void MultiDimAdminTest::testIteratorView()
{
    MultiDimAdmin& p = setUp3D();

    // The iterator's positions are P's free positions, in order.
    varnu::IFilter* filter = p.createFilter();
    filter->restrict(0, "one");
    varnu::IIterator* iterator = p.createIterator(filter, TuplesAhead);
    // One of three positions is fixed, so two remain. Position 0 of the tuple then stands for
    // position 1 of "P", and position 1 for position 2.
    VARNU_ASSERT_EQUAL(2, iterator->getDimension());
    varnu::ITuple* tuple = iterator->createTuple();
    VARNU_ASSERT_EQUAL(2, tuple->getDimension());
    CPPUNIT_ASSERT(setAt(tuple, 0) == p.getIndexDomain(1));
    CPPUNIT_ASSERT(setAt(tuple, 1) == p.getIndexDomain(2));
    tuple->close();
    iterator->next();
    filter->close();

    // A position restricted to a subset stays free, over the subset.
    varnu::ISetData* subTSet = openSubT(*this);
    varnu::IFilter* f2 = p.createFilter();
    f2->restrict(0, subTSet);
    // The previous iterator is not closed before the variable is reused. It is left open on
    // purpose of the final count, which expects closing "P" to clear it away.
    iterator = p.createIterator(f2, TuplesAhead);
    VARNU_ASSERT_EQUAL(3, iterator->getDimension());
    tuple = iterator->createTuple();
    VARNU_ASSERT_EQUAL(3, tuple->getDimension());
    // The tuple must refer to the subset itself, not to the domain of "P" at that position.
    CPPUNIT_ASSERT(setAt(tuple, 0) == subTSet);
    CPPUNIT_ASSERT(setAt(tuple, 1) == p.getIndexDomain(1));
    CPPUNIT_ASSERT(setAt(tuple, 2) == p.getIndexDomain(2));
    tuple->close();
    f2->close();
    subTSet->close();

    // Every position fixed: exactly one tuple.
    varnu::IFilter* f3 = p.createFilter();
    f3->restrict(0, "one");
    f3->restrict(1, "uno");
    f3->restrict(2, "en");
    iterator = p.createIterator(f3, TuplesAhead);
    VARNU_ASSERT_EQUAL(0, iterator->getDimension());
    // With nothing left free, the first next() delivers the single value and the second must
    // report the end.
    CPPUNIT_ASSERT(iterator->next());
    CPPUNIT_ASSERT_DOUBLES_EQUAL(1.0, iterator->asDouble(), 0.0001);
    CPPUNIT_ASSERT(!iterator->next());
    f3->close();
    p.close();
    // Covers the three iterators left open as well as "SubT", which was closed while an iterator
    // over it still existed.
    VARNU_ASSERT_EQUAL(1ul, registered(*this));
}

void MultiDimAdminTest::testIteratorOutOfDate()
{
    MultiDimAdmin& p = setUp3D();
    varnu::IFilter* filter = p.createFilter();
    filter->restrict(0, "one");
    varnu::IIterator* iter = p.createIterator(filter, TuplesAhead);
    // The iterator has to be running before the insert, so that the status seen afterwards is a
    // change.
    CPPUNIT_ASSERT(iter->next());

    varnu::IFilter* f2 = p.createFilter();
    // Fixing the third position leaves the first two free, and those are the ones that receive new
    // labels. The test uses insert because setValue reports an unknown label as an error, as
    // testCombiFlushWriteError shows.
    f2->restrict(2, "fem");
    varnu::IDataView* v = openView(p, f2);
    // Both labels are new to "T0" and "T1".
    v->insert(labels({"twentythree", "AchtUndDreizig"}), 38.23);
    v->flush();
    // The new value does not lie under "one", the part this iterator walks, yet the iterator is
    // out of date all the same.
    VARNU_ASSERT_EQUAL(static_cast<int>(MultiDimIterator::OutOfDate), statusOf(iter));
    p.close();
}

void MultiDimAdminTest::testIteratorOnView()
{
    MultiDimAdmin& p = setUp3D();
    varnu::IFilter* filter = p.createFilter();
    filter->restrict(0, "one");
    varnu::IDataView* v = openView(p, filter);
    // Created from the view, so no filter is passed: the iterator takes over the view's two free
    // positions.
    varnu::IIterator* iter = v->createIterator(TuplesAhead);
    CPPUNIT_ASSERT(iter->next());
    VARNU_ASSERT_EQUAL(2, iter->tuple()->getDimension());
    iter->close();
}

void MultiDimAdminTest::testIteratorOnViewOutOfDate()
{
    MultiDimAdmin& p = setUp3D();
    varnu::IFilter* filter = p.createFilter();
    filter->restrict(0, "one");
    varnu::IDataView* v = openView(p, filter);
    varnu::IIterator* iter = v->createIterator(TuplesAhead);
    CPPUNIT_ASSERT(iter->next());
    // Flushing the identifier's writer puts the iterators of every view out
    // of date.
    p.setValue(labels({"one", "uno", "en"}), 11.1);
    // The value was written through "P" and not through the view, so it is the flush of "P" that
    // sends it.
    p.flush();
    VARNU_ASSERT_EQUAL(static_cast<int>(MultiDimIterator::OutOfDate), statusOf(iter));
    v->close();
}

// --- emptying ------------------------------------------------------------------------------------

void MultiDimAdminTest::testEmptyMain()
{
    EmptyWorld world = emptyWorld(*this);
    world.oneDim->setValue(labels({"fyra"}), 5.0);
    // Shows that the write is still pending. Without this check, the missing buffer below could
    // mean that there never was one.
    CPPUNIT_ASSERT(bufferOf(*world.oneDim));
    // The pending write is discarded, not sent.
    world.p->empty();
    CPPUNIT_ASSERT(!bufferOf(*world.oneDim));
    // The scalar view was open throughout and must notice the emptying: no value is counted, and
    // reading gives 0.0 where it gave 1.0 before.
    VARNU_ASSERT_EQUAL(0, world.sdv->getCardinality());
    CPPUNIT_ASSERT_DOUBLES_EQUAL(0.0, world.sdv->asDouble(), 0.1);
}

void MultiDimAdminTest::testEmptyScalarView()
{
    EmptyWorld world = emptyWorld(*this);
    world.oneDim->setValue(labels({"fyra"}), 5.0);
    CPPUNIT_ASSERT(bufferOf(*world.oneDim));
    // Emptying the scalar view flushed the writer's entry first and kept its
    // buffer.
    world.sdv->empty();
    CPPUNIT_ASSERT(bufferOf(*world.oneDim));
    // The pending entry sits at "fyra", outside the emptied cell at "en", so it must not be lost.
    // It is sent, and the buffer stays behind with no entries.
    VARNU_ASSERT_EQUAL(0, bufferOf(*world.oneDim)->getCard());

    varnu::IIterator* i = world.p->createIterator(TuplesAhead);
    // Starts the iterator, so that its status can change from running to out of date.
    i->next();
    world.sdv->setValue(3.7);
    VARNU_ASSERT_EQUAL(static_cast<int>(MultiDimIterator::OutOfDate), statusOf(i));
    // A reset makes the iterator usable again, which the second half needs. The cell holds 3.7 by
    // now, so emptying it changes data and puts the iterator out of date once more.
    i->reset();
    i->next();
    world.sdv->empty();
    VARNU_ASSERT_EQUAL(static_cast<int>(MultiDimIterator::OutOfDate), statusOf(i));
    world.p->close();
}

void MultiDimAdminTest::testEmptyView()
{
    EmptyWorld world = emptyWorld(*this);
    world.p->setValue(labels({"one", "uno", "fyra"}), 5.0);
    // A value set directly on "P" is buffered in its default view, which is reached here through
    // test access.
    MultiDimView* main = MultiDimAdminTestAccess::main(*world.p);
    CPPUNIT_ASSERT(main && bufferOf(*main));
    // The default view's entry was flushed, not discarded.
    world.oneDim->empty();
    CPPUNIT_ASSERT(bufferOf(*main));
    // The buffer is still there but holds nothing, which tells a flushed entry from a discarded
    // one; in testEmptyMain the buffer itself is gone.
    VARNU_ASSERT_EQUAL(0, bufferOf(*main)->getCard());

    varnu::IIterator* i = world.p->createIterator(TuplesAhead);
    i->next();
    // The values are gone already: the iterator made since stays valid.
    world.oneDim->empty();
    VARNU_ASSERT_EQUAL(static_cast<int>(MultiDimIterator::Running), statusOf(i));
    world.p->close();
}

// --- flush errors -----------------------------------------------------------------------------------

void MultiDimAdminTest::testErrorFlushInBackGround()
{
    FlushErrorWorld world = flushErrorWorld(*this, false);
    world.v1->setValue(labels({"cuatro", "fyra"}), 5.0);
    world.v1->flush();
    // Neither the flush nor closing "P" waits for the answer, so the failure is unknown at both
    // points. updateData collects it, even though "P" is already closed by then.
    VARNU_ASSERT_EQUAL(0ul, messages(*this));
    world.p->close();
    VARNU_ASSERT_EQUAL(0ul, messages(*this));
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(1ul, messages(*this));
    VARNU_ASSERT_EQUAL(std::string(FlushErrorText), m_MockCB.m_messages[0].text);
}

void MultiDimAdminTest::testErrorFlushInUpdateData()
{
    FlushErrorWorld world = flushErrorWorld(*this, false);
    world.v1->setValue(labels({"cuatro", "fyra"}), 5.0);
    // No flush is called before this: updateData sends the pending value itself and reports its
    // failure in the same call.
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(1ul, messages(*this));
    VARNU_ASSERT_EQUAL(std::string(FlushErrorText), m_MockCB.m_messages[0].text);
}

void MultiDimAdminTest::testErrorFlushforOtherView()
{
    FlushErrorWorld world = flushErrorWorld(*this, true);
    world.v1->setValue(labels({"cuatro", "fyra"}), 5.0);
    // A read through another view waits for the writer's flush.
    world.v2->getCardinality();
    VARNU_ASSERT_EQUAL(1ul, messages(*this));
    VARNU_ASSERT_EQUAL(std::string(FlushErrorText), m_MockCB.m_messages[0].text);
    // Writing through V2 after the failure checks that "P" remains usable and can still be updated
    // and closed.
    world.v2->setValue(labels({"fyra"}), 5.0);
    m_Session->updateData(-1);
    world.p->close();
}

void MultiDimAdminTest::testCombiFlushWriteError()
{
    FlushErrorWorld world = flushErrorWorld(*this, true);
    world.v1->setValue(labels({"cuatro", "fyra"}), 5.0);
    // The labels are translated before V2 becomes the writer: V1's value
    // stays pending.
    world.v2->setValue(labels({"f"}), 5.0);
    // The bad label is reported at once, without any flush, and V1's failure is not among the
    // messages yet.
    VARNU_ASSERT_EQUAL(1ul, messages(*this));
    VARNU_ASSERT_EQUAL(std::string("T2: The label 'f' does not exist in the root set."), m_MockCB.m_messages[0].text);
    m_Session->updateData(-1);
    // The update flushes V1's value, which was still pending, and its failure is added as the
    // second message, behind the label error.
    VARNU_ASSERT_EQUAL(2ul, messages(*this));
    VARNU_ASSERT_EQUAL(std::string(FlushErrorText), m_MockCB.m_messages[1].text);
    world.p->close();
}

// --- not registered -------------------------------------------------------------------------------------

void MultiDimAdminTest::testToString()
{
    MultiDimAdmin& p = setUp3D();
    varnu::ISetData* subTSet = openSubT(*this);
    varnu::IFilter* filter = p.createFilter();
    // A subset at position 0 leaves that position free, so together with the fixed third position
    // this gives a view of dimension 2.
    filter->restrict(0, subTSet);
    filter->restrict(2, "en");
    varnu::IDataView* v = openView(p, filter);
    v->createIterator(TuplesAhead)->next();
    p.createIterator(filter, TuplesAhead)->next();
    // The label replaces the subset at position 0. With "uno" added and "en" still set, all three
    // positions are fixed and the next view is a scalar one.
    filter->restrict(0, "four");
    filter->restrict(1, "uno");
    varnu::IDataView* sdv = openView(p, filter);
    CPPUNIT_ASSERT(dynamic_cast<varnu::IScalarDataView*>(sdv));
    // Repeats the pair of iterators from above, one from "P" and one from the view, now with no
    // free position.
    p.createIterator(filter, TuplesAhead)->next();
    sdv->createIterator(TuplesAhead)->next();
}

} // namespace duzo4rar
