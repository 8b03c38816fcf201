/*
 * Checks reading, writing, emptying and refusal of integer values in a two-dimensional data view
 * against a mocked host. Most tests only supply rows or lambdas to the scenario templates of the
 * kit, with kit::IntKind choosing the integer variant. Three scenarios are written out by hand
 * because they look at the buffer, the flushes or an open iterator between steps; these open their
 * array through setUp2D. The session, the mocks and the list of collected messages belong to the
 * fixture.
 */
#include "selftest/IntDataViewTest.h"

#include "data/Buffer.h"
#include "data/MultiDimAdmin.h"
#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "testhost/AssertEquals.h"

#include <log4cxx/logger.h>

#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntDataViewTest"));

using kit::labelTuple;

} // namespace

// Yields null when the opened data is no MultiDimAdmin, so callers assert the pointer before they
// use it.
MultiDimAdmin* IntDataViewTest::setUp2D(bool readOnly)
{
    return dynamic_cast<MultiDimAdmin*>(kit::IntKind::open(*this, readOnly));
}

// --- reads, tuples and writes ---------------------------------------------------------

void IntDataViewTest::testFind()
{
    LOG4CXX_TRACE(logger, "testFind");
    // A row names its tuple either by element numbers or by labels and leaves the other list
    // empty; the last number is the value expected there, for example 3 for (six, ocho).
    kit::find<kit::IntKind>(*this, {
                                       {"(2, 2)", {2, 2}, {}, 9},
                                       {"(6, 0): the empty element, sent as it is", {6, 0}, {}, 0},
                                       {"(1, 6)", {1, 6}, {}, 8},
                                       {"no entry", {}, {"four", "seis"}, 0},
                                       {"by labels", {}, {"six", "ocho"}, 3},
                                   });
}

void IntDataViewTest::testConvenient()
{
    kit::convenient<kit::IntKind>(*this,
                                  {
                                      {"no entry", {}, {"four", "seis"}, 0},
                                      {"(6, 8)", {}, {"six", "ocho"}, 3},
                                  },
                                  {"four", "seis"}, 8);
}

void IntDataViewTest::testInvalidTuple()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    varnu::ITuple* tuple = par->createTuple();
    // The tuple was created but none of its elements was set, which makes the write invalid. With
    // the collecting call-back the refused setValue returns instead of throwing, so both the
    // message count and the buffer can be checked afterwards.
    userIgnoreError();
    par->setValue(tuple, 78);
    VARNU_ASSERT_EQUAL(1UL, static_cast<unsigned long>(m_MockCB.m_messages.size()));
    VARNU_ASSERT_EQUAL_MESSAGE("nothing buffered", 0, kit::tuplesInBuffer(par));
    tuple->close();
    par->close();
}

void IntDataViewTest::testValueRenumber()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    par->setValue(labelTuple({"two", "dos"}), -999);
    // Proves that the write is still waiting on the client; had it been sent already, the flush
    // count below would say nothing about flushAll.
    VARNU_ASSERT_EQUAL_MESSAGE("buffered", 1, kit::tuplesInBuffer(par));
    // A label new to the host: the flush realises it and renumbers what the
    // client holds, the buffer of "P" among it.
    varnu::ISetData* t0 = m_Session->openSet("T0");
    CPPUNIT_ASSERT(t0);
    t0->add("eleven");
    VARNU_ASSERT_EQUAL_MESSAGE("a new label pending", 1UL, kit::temporaryInserts(*this, "T0"));
    MockBaseData& mock = kit::mockOf(*this, "P");
    // Taken just before flushAll, so that the check asks for exactly one further flush, whatever
    // the count was until then.
    const int before = mock.flushCount;
    kit::expectNoInternalException([this] { m_Session->flushAll(true, -1); }, kit::NotAboutThis);
    VARNU_ASSERT_EQUAL_MESSAGE("the value reached the host", before + 1, mock.flushCount);
    VARNU_ASSERT_EQUAL_MESSAGE("nothing left to send", 0, kit::tuplesInBuffer(par));
    VARNU_ASSERT_EQUAL_MESSAGE("one value flushed", 1UL, static_cast<unsigned long>(mock.flushed.size()));
    // The value was written by labels, so finding it under {2, 2} shows that adding "eleven" did
    // not move it to another cell.
    VARNU_ASSERT_EQUAL_MESSAGE("at (two, dos)", std::string("{2, 2}"), kit::numbersText(mock.flushed[0].tuple));
    VARNU_ASSERT_EQUAL_MESSAGE("the value as written", -999.0, mock.flushed[0].value);
}

void IntDataViewTest::testEmpty()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    varnu::ITuple* tuple = par->createTuple();
    kit::setLabels(tuple, {"one", "seis"});
    par->getInt(tuple);
    // Index 1 is the second dimension: the read was at (one, seis), the write goes to (one, ocho).
    // The 3 stored there gives the later expectation of 0 its meaning, since the cell held
    // something before empty().
    tuple->getElement(1)->setLabel("ocho");
    par->setValue(tuple, 3);
    // The iterator must be open and already stepped when the data is emptied, because the last
    // check is about an iterator that outlives its contents.
    varnu::IIterator* it = par->createIterator(100);
    it->next();
    par->empty();
    VARNU_ASSERT_EQUAL(0, par->getInt(tuple));
    const BufferBase* buffer = kit::mainBuffer(par);
    // No buffer at all counts as emptied too; the null test has to come first, as getCard() is
    // called through the pointer.
    VARNU_CHECK(!buffer || buffer->getCard() == 0, "!buffer || buffer->getCard() == 0");
    kit::expectThrow<varnu::RuntimeException>([&] { it->next(); },
                                              "MultiDimIterator next should throw after par is emptied.");
}

void IntDataViewTest::testReadOnly()
{
    // The inner lambdas run after this builder has returned, so they copy the two pointers;
    // capturing the parameters by reference would leave them dangling.
    kit::readOnly<kit::IntKind>(*this, {3, 6}, [](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
        kit::ReadOnlyWrites writes;
        writes.refused = {{"setValue", [=] { par->setValue(tuple, 9); }}};
        writes.insertNewLabels = [=] { par->insert(labelTuple({"No", "Dont"}), 9, true); };
        writes.collected = {{"setValue", [=] { par->setValue(tuple, 9); }}};
        writes.after = [=] {
            // Changes the second position only; the first keeps the element it had.
            tuple->getElement(1)->setLabel("siete");
            VARNU_ASSERT_EQUAL(2, par->getInt(tuple));
            VARNU_ASSERT_EQUAL(42, par->getCardinality());
        };
        return writes;
    });
}

// --- error handling -------------------------------------------------------------------

void IntDataViewTest::testErrorFind()
{
    LOG4CXX_TRACE(logger, "testErrorFind");
    // The results of the getters are dropped, since what counts is that reading an integer view as
    // double or string fails.
    kit::errorFind<kit::IntKind>(*this, [](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
        return std::vector<kit::Step>{
            {"expected a throw because of wrong value type.", [=] { par->getDouble(tuple); }},
            {"expected a throw because of wrong value type.", [=] { par->getString(tuple); }},
        };
    });
}

void IntDataViewTest::testErrorOpenIterator()
{
    LOG4CXX_TRACE(logger, "testErrorOpenIterator");
    kit::hostError<kit::IntKind>(*this, [](varnu::IMultiDimData* par) { par->createIterator(100); });
}

void IntDataViewTest::testErrorCard()
{
    LOG4CXX_TRACE(logger, "testErrorCard");
    kit::hostError<kit::IntKind>(*this, [](varnu::IMultiDimData* par) { par->getCardinality(); });
}

void IntDataViewTest::testCloseFlushAllError_find()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_find");
    // The setup call is an argument, so it has finished before the scenario itself starts.
    kit::closeFlushAllErrorFind<kit::IntKind>(*this, kit::setUpFlushAllError<kit::IntKind>(*this, {2, 3}, 3),
                                              {"two", "tres"});
}

// --- whole-array writes -----------------------------------------------------------------

void IntDataViewTest::testSetDoubleValues()
{
    kit::wholeArray<kit::IntKind>(*this, kit::refusedOn2D("81 doubles", kit::ArrayKind::Doubles));
}

// Ints are the one element type whose whole-array write is expected to succeed here; doubles, C
// strings and strings go through refusedOn2D.
void IntDataViewTest::testSetIntValues()
{
    kit::wholeArray<kit::IntKind>(*this, kit::SetValuesRow::accepted("81 ints in one block", kit::ArrayKind::Ints,
                                                                     kit::Domain2D, 1, kit::EveryByteOne));
}

void IntDataViewTest::testSetCharValues()
{
    kit::wholeArray<kit::IntKind>(*this, kit::refusedOn2D("81 C strings", kit::ArrayKind::Texts));
}

void IntDataViewTest::testSetStringValues()
{
    kit::wholeArray<kit::IntKind>(*this, kit::refusedOn2D("81 strings", kit::ArrayKind::Strings));
}

} // namespace duzo4rar
