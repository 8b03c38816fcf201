/*
 * Exercises multidimensional double data, and the views cut from it, against mocks that stand in
 * for the host. A written value first sits in a buffer of its view and goes to the mock on a
 * flush, an update, a close or a later call that forces it out; the tests follow that path through
 * kit::mainBuffer and the flushCount of the mock. Cases shared with the kit are handed over as
 * rows or lambdas under kit::DoubleKind, the rest are written out here. Where a test calls
 * userIgnoreError first, it counts the messages collected in m_MockCB; the inline failure tests
 * without that call expect a throw. Tests of late answers close the gate in m_RunState, which must
 * be open again before a wait for the answers can end.
 */
#include "selftest/DataViewTest.h"

#include "data/MultiDimAdmin.h"
#include "data/MultiDimView.h"
#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "testhost/AssertEquals.h"
#include "testhost/Coordinate.h"
#include "testhost/DataTestAccess.h"
#include "testhost/GateGuard.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include "Common/SmartPtr.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DataViewTest"));

using kit::labelTuple;

// The tuples of "P": 9 x 9 x 9.
const int DomainSize = 729;

// An empty, writable double mock of that name over "T0" and "T1" (the
// default domains of a two-dimensional mock), on the fixture gate.
MockBaseData* addEmpty2D(UnitBaseTest& f, const char* name)
{
    return kit::addWithGate(f, new MockData<2>(RemoteDoubleMultiDim, f.m_MockSession.get(), name, false, MockDouble));
}

// The values 0 to n - 1.
std::vector<int> upTo(int n)
{
    // Counting from 0 makes each value equal to its own index, so a test can work out from a
    // flushed value where in the array it came from.
    std::vector<int> values;
    for (int i = 0; i < n; ++i)
        values.push_back(i);
    return values;
}

// The 81 writes of the two-dimensional tests: ordinals (i, j) for i and j
// from 1 to 9 take 1.0, 2.0, ... 81.0.
void write81(varnu::IMultiDimData* par, varnu::ITuple* tuple)
{
    // The value at (i, j) comes to 9 * (i - 1) + j, so (1, 1) takes 1.0, (2, 3) takes 12.0 and (9,
    // 9) takes 81.0. No two tuples share a value. The caller's tuple is reused for every write and
    // is left standing at (9, 9).
    double x = 0.0;
    for (int i = 1; i <= 9; ++i) {
        tuple->getElement(0)->setOrdinal(i);
        for (int j = 1; j <= 9; ++j) {
            tuple->getElement(1)->setOrdinal(j);
            x += 1.0;
            par->setValue(tuple, x);
        }
    }
}

// The view mock the last openView cut from the mock of the identifier.
MockBaseData& lastViewMock(UnitBaseTest& f, const char* name)
{
    // Call this straight after openView: the last child is taken, so another openView in between
    // would make it a different mock. The list of children keeps its own pointer to the mock,
    // which is why callers can still read flushCount after they have closed the view.
    MockBaseData& mock = kit::mockOf(f, name);
    CPPUNIT_ASSERT_MESSAGE("a view was cut from the mock", !mock.children.empty());
    return *mock.children.back().get();
}

// The session's MaxBufferSize and MaxTransmitSize both become bytes (the
// buffer size first: it may not drop below the transmit size).
void setSizes(UnitBaseTest& f, int bytes)
{
    f.setSessionMaxBufferSize(bytes);
    f.setSessionMaxTransmitSize(bytes);
}

} // namespace

// --- set-ups -------------------------------------------------------------------------

varnu::IMultiDimData* DataViewTest::setUp3D(bool readOnly)
{
    return kit::DoubleKind::open(*this, readOnly);
}

// Opens "AltPar", two-dimensional data whose first position takes integers from "SubInt" and whose
// second takes labels from "T1". Only "SubInt" is made here, so the caller must have run setUp3D
// or initDomainSets3D first to provide "T1". It holds two entries: testConvenient reads the first,
// 3.0, back as (2, "nueve"), so the element number 0x40000000 stands for the integer 2 in
// "SubInt".
varnu::IMultiDimData* DataViewTest::setUpMix()
{
    initInt1D(false, "SubInt");
    Coordinate<2> tuples[] = {{{0x40000000, 9}}, {{0x40000002, 6}}};
    double values[] = {3.0, 5.9};
    MockData<2>* mock = new MockData<2>(RemoteDoubleMultiDim, m_MockSession.get(), "AltPar", 2, tuples, values, false);
    const char* domains[] = {"SubInt", "T1"};
    const char* roots[] = {"Integers", "S1"};
    mock->setDomainNames(domains, roots);
    kit::addWithGate(*this, mock);
    return m_Session->openMultiDim("AltPar");
}

// Shared start of the three testCloseFlushAllError tests, which differ in the call that follows
// it: a find, a cardinality or an iterator.
varnu::IMultiDimData* DataViewTest::setUpFlushAllError()
{
    return kit::setUpFlushAllError<kit::DoubleKind>(*this, {2, 3, 2}, 3.7);
}

// --- contents and tuples ----------------------------------------------------------------

void DataViewTest::testConstruction()
{
    LOG4CXX_TRACE(logger, "testConstruction");
    kit::construction<kit::DoubleKind>(*this);
}

void DataViewTest::testGetIterator()
{
    LOG4CXX_TRACE(logger, "testGetIterator");
    kit::getIterator<kit::DoubleKind>(*this);
}

void DataViewTest::testGetCard()
{
    LOG4CXX_TRACE(logger, "testGetCard");
    kit::getCard<kit::DoubleKind>(*this);
}

// Each row gives its tuple either as element numbers or as labels and leaves the other list empty.
// A tuple without an entry is no error: it reads as the default 0.0, both by numbers, as in (6, 2,
// 0), and by labels.
void DataViewTest::testFind()
{
    LOG4CXX_TRACE(logger, "testFind");
    kit::find<kit::DoubleKind>(*this, {
                                          {"(2, 2, 1)", {2, 2, 1}, {}, 13.0},
                                          {"(6, 2, 0): an empty position", {6, 2, 0}, {}, 0.0},
                                          {"(1, 6, 9)", {1, 6, 9}, {}, 6.0},
                                          {"no entry", {}, {"four", "seis", "sju"}, 0.0},
                                          {"by labels", {}, {"six", "ocho", "nio"}, 69.0},
                                      });
}

// A tuple made by the data must be tied to the very domain sets of its main view, which is checked
// by comparing set pointers and not names. It is then filled by an iterator, and both the data and
// the iterator have to accept it as valid.
void DataViewTest::testTuple()
{
    LOG4CXX_TRACE(logger, "testTuple");
    varnu::IMultiDimData* par = setUp3D(false);
    const MultiDimView& main = kit::mainView(par);
    varnu::ITuple* tup = par->createTuple();
    VARNU_ASSERT_EQUAL(par->getDimension(), tup->getDimension());
    for (int i = 0; i < 3; ++i) {
        const BaseSet* domain = main.getDomainSets()[static_cast<size_t>(i)].get();
        VARNU_ASSERT_EQUAL_MESSAGE("domain set " + std::to_string(i), domain,
                                   kit::elementOf(tup->getElement(i)).getSet());
    }
    varnu::IIterator* it = par->createIterator(100);
    // The tuple was created by the data and not by the iterator; getTuple fills it in place with
    // the position next has moved to.
    it->reset();
    CPPUNIT_ASSERT_MESSAGE("a first tuple", it->next());
    it->getTuple(tup);
    VARNU_CHECK(par->tupleCompatible(tup), "par->tupleCompatible(tup)");
    VARNU_CHECK(par->tupleValid(tup), "par->tupleValid(tup)");
    VARNU_CHECK(it->tupleValid(tup), "it->tupleValid(tup)");
    tup->close();
    par->close();
}

// Writing through a tuple whose elements were never set must be reported and not sent. With
// userIgnoreError in force the calls return normally, so the test counts messages: one after the
// write of 78.0, two after the write of 78.
void DataViewTest::testUninitializedTuple()
{
    LOG4CXX_TRACE(logger, "testUninitializedTuple");
    varnu::IMultiDimData* par = setUp3D(false);
    varnu::ITuple* tuple = par->createTuple();
    userIgnoreError();
    par->setValue(tuple, 78.0);
    VARNU_ASSERT_EQUAL(1UL, static_cast<unsigned long>(m_MockCB.m_messages.size()));
    par->setValue(tuple, 78);
    VARNU_ASSERT_EQUAL(2UL, static_cast<unsigned long>(m_MockCB.m_messages.size()));
    tuple->close();
    par->close();
}

void DataViewTest::testTupleValidCompatible()
{
    LOG4CXX_TRACE(logger, "testTupleValidCompatible");
    // The three rows differ from the data's own domains "T0", "T1", "T2" in one way each: one
    // position too few, the root set "S1" in place of its subset "T1", and the right dimension
    // over the wrong sets. The root set row alone carries labels.
    kit::tupleValidCompatible<kit::DoubleKind>(
        *this, {3, 6, 14},
        {
            {"over T0, T1: another dimension", {"T0", "T1"}, false, {}, false},
            {"over T0, S1, T2: a root set", {"T0", "S1", "T2"}, true, {"three", "seis", "fjorton"}, false},
            {"over T0, T0, T0: other element spaces", {"T0", "T0", "T0"}, false, {}, false},
        },
        [](varnu::IMultiDimData*, varnu::ITuple*) {});
}

void DataViewTest::testTupleValidError()
{
    userIgnoreError();
    varnu::IMultiDimData* par = setUp3D(false);
    varnu::ITuple* tuple = par->createTuple();
    kit::setNumbers(tuple, {4});
    // The error is put into the mock of the second domain set, after the data has been opened and
    // the tuple has been given its number. So it is tupleValid that runs into it, and it has to
    // answer false with one message instead of throwing.
    kit::injectDefaultError(kit::mockOf(*this, "T1"));
    const bool ret = par->tupleValid(tuple);
    VARNU_CHECK(!ret, "!ret");
    VARNU_ASSERT_EQUAL(1UL, static_cast<unsigned long>(m_MockCB.m_messages.size()));
}

void DataViewTest::testGetIndexDomain()
{
    varnu::IMultiDimData* par = setUp3D(false);
    varnu::IMultiDimData* alt = setUpMix();
    CPPUNIT_ASSERT(alt);
    VARNU_ASSERT_EQUAL(std::string("T0"), std::string(par->getIndexDomain(0)->getName()));
    VARNU_ASSERT_EQUAL(std::string("T2"), std::string(par->getIndexDomain(2)->getName()));
    // The domain is the subset "SubInt" itself, not the root "Integers" that setUpMix names beside
    // it.
    VARNU_ASSERT_EQUAL(std::string("SubInt"), std::string(alt->getIndexDomain(0)->getName()));
}

// --- writes, read-only data and inserts -----------------------------------------------

void DataViewTest::testConvenient()
{
    varnu::IMultiDimData* par = setUp3D(false);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(0.0, par->getDouble(labelTuple({"four", "seis", "sju"})), 0.01);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(69.0, par->getDouble(labelTuple({"six", "ocho", "nio"})), 0.01);
    par->setValue(labelTuple({"one", "dos", "tre"}), 7.0);
    // One pending write of three positions takes three numbers in the buffer. The labels "one",
    // "dos" and "tre" must have been turned into the element numbers 1, 2 and 3, in the order of
    // the positions. The two reads before it leave nothing behind.
    const BufferBase* buffer = kit::mainBuffer(par);
    VARNU_CHECK(buffer != nullptr, "impl->m_Buffer");
    VARNU_ASSERT_EQUAL(3, BufferTestAccess::usedNumbers(*buffer));
    const std::vector<ElNr> numbers = BufferTestAccess::numbers(*buffer);
    for (int i = 0; i < 3; ++i)
        VARNU_ASSERT_EQUAL_MESSAGE("position " + std::to_string(i), i + 1, numbers[static_cast<size_t>(i)]);

    varnu::IMultiDimData* alt = setUpMix();
    CPPUNIT_ASSERT(alt);
    // The two positions differ in kind, so the tuple is built by adding an integer and then a
    // label. (2, "nueve") is the first entry setUpMix gave the mock; (6, "ocho") has no entry and
    // reads as 0.0.
    CPPUNIT_ASSERT_DOUBLES_EQUAL(3.0, alt->getDouble(varnu::Tuple().add(2).add("nueve")), 0.01);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(0.0, alt->getDouble(varnu::Tuple().add(6).add("ocho")), 0.01);
    alt->setValue(varnu::Tuple().add(4).add("cinco"), 13.0);
    alt->close();
    par->close();
}

void DataViewTest::testConvenientError()
{
    varnu::IMultiDimData* par = setUp3D(false);
    varnu::IMultiDimData* alt = setUpMix();
    CPPUNIT_ASSERT(alt);
    userIgnoreError();
    // All calls share the type double(), so reads and writes fit in one table. The write rows
    // return 0.0 themselves, which is also what a failing getDouble gives here; for them the
    // message count is the real check.
    const struct {
        const char* what;
        std::function<double()> call;
    } rows[] = {
        {"an integer for a label set", [&] { return alt->getDouble(varnu::Tuple().add(6).add(8)); }},
        {"a label for an integer set", [&] { return alt->getDouble(labelTuple({"six", "ocho"})); }},
        {"three positions for two", [&] { return alt->getDouble(varnu::Tuple().add(2).add("nueve").add("tre")); }},
        {"no label 6 in S1", [&] { return par->getDouble(labelTuple({"four", "6", "sju"})); }},
        {"no labels 6 and 9", [&] { return par->getDouble(labelTuple({"6", "ocho", "9"})); }},
        {"a text into double data",
         [&] {
             par->setValue(labelTuple({"one", "dos", "tre"}), "seven");
             return 0.0;
         }},
        {"two positions for three",
         [&] {
             par->setValue(labelTuple({"one", "dos"}), 7.0);
             return 0.0;
         }},
    };
    unsigned long count = 0;
    // The messages are never cleared, so the expected count grows by one per row: 1 after the
    // first, 7 after the last. A call with two wrong labels, such as ("6", "ocho", "9"), still
    // adds just one message.
    for (const auto& row : rows) {
        CPPUNIT_ASSERT_DOUBLES_EQUAL_MESSAGE(row.what, 0.0, row.call(), 0.01);
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, ++count, static_cast<unsigned long>(m_MockCB.m_messages.size()));
    }
    // Message 0 belongs to the first row, where the integer 8 was offered to the label set "T1".
    VARNU_ASSERT_EQUAL(std::string("T1: Setting 8: Set is no subset of Integers."), m_MockCB.m_messages[0].text);
    alt->close();
    par->close();
}

void DataViewTest::testWrite()
{
    LOG4CXX_TRACE(logger, "testWrite");
    varnu::IMultiDimData* par = setUp3D(false);
    varnu::ITuple* tuple = par->createTuple();
    kit::setNumbers(tuple, {2, 3, 2});
    par->setValue(tuple, 3.7);
    kit::expectBufferedWrite<kit::DoubleKind>(par, "impl->m_Buffer");

    kit::setLabels(tuple, {"two", "tres", "fyra"});
    par->setValue(tuple, 3);

    varnu::ISetData* s0 = m_Session->openSet("S0");
    CPPUNIT_ASSERT(s0);
    // The tuple still refers to the element "two" after it has been removed from "S0" and the
    // session has been updated. A write through such a tuple must throw, although the same write
    // succeeded a few lines before.
    s0->remove(tuple->getElement(0));
    m_Session->updateData(-1);
    kit::expectThrow<varnu::InvalidUseException>([&] { par->setValue(tuple, 3); }, "expected InvalidUseException");
    tuple->close();
    par->close();
}

void DataViewTest::testReadonly()
{
    LOG4CXX_TRACE(logger, "testReadonly");
    kit::readOnly<kit::DoubleKind>(*this, {2, 3, 2}, [](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
        // The lambdas are returned inside writes and run after this function has ended, so they
        // copy par and tuple. Capturing by reference would leave them pointing at parameters that
        // no longer exist.
        kit::ReadOnlyWrites writes;
        writes.refused = {
            {"setValue 3.7", [=] { par->setValue(tuple, 3.7); }},
            {"insert with addIfMissing", [=] { par->insert(labelTuple({"one", "dos", "tre"}), 3, true); }},
            {"empty", [=] { par->empty(); }},
        };
        writes.insertNewLabels = [=] { par->insert(labelTuple({"Cannot", "Write", "Here"}), 7.9); };
        writes.collected = {
            {"setValue 3.7", [=] { par->setValue(tuple, 3.7); }},
            {"setValue 3", [=] { par->setValue(tuple, 3); }},
            {"empty", [=] { par->empty(); }},
        };
        // Checked after the refused writes: the data can still be read and holds its old value.
        // The element number of the third position is set directly, which takes the tuple from (2,
        // 3, 2), as handed to the kit, to (2, 3, 4). This step also closes the data, so it has to
        // come last.
        writes.after = [=] {
            kit::clientTuple(tuple).internalGetElement(2)->setElementNr(4);
            CPPUNIT_ASSERT_DOUBLES_EQUAL(15.0, par->getDouble(tuple), 0.01);
            par->close();
        };
        return writes;
    });
}

// Both inserts bring an integer and a label of their own, the first without the addIfMissing
// argument and the second with it. The two kinds of set record them differently: "oink" and "hoei"
// count as temporary inserts in "T1", while 78 and 1 count as real inserts in "SubInt".
void DataViewTest::testInsert()
{
    initDomainSets3D();
    varnu::IMultiDimData* alt = setUpMix();
    CPPUNIT_ASSERT(alt);
    setSessionMaxBufferSize(8192);
    alt->insert(varnu::Tuple().add(78).add("oink"), 19.0);
    VARNU_CHECK(kit::mainBuffer(alt) != nullptr, "impl->m_Buffer");
    alt->insert(varnu::Tuple().add(1).add("hoei"), 16, true);
    VARNU_ASSERT_EQUAL(2UL, kit::temporaryInserts(*this, "T1"));
    VARNU_ASSERT_EQUAL(2UL, kit::realInserts(*this, "SubInt"));
}

// --- error handling -----------------------------------------------------------------

void DataViewTest::testErrorFind()
{
    LOG4CXX_TRACE(logger, "testErrorFind");
    varnu::IMultiDimData* par = setUp3D(false);
    // The error sits in the mock of the data and not in those of the domain sets, so creating the
    // tuple and setting its labels still succeed. The throw is expected from getDouble, which
    // needs the data itself.
    kit::injectDefaultError(kit::mockOf(*this, "P"));
    varnu::ITuple* tuple = par->createTuple();
    kit::setLabels(tuple, {"two", "dos", "en"});
    kit::expectThrow<varnu::Exception>([&] { par->getDouble(tuple); }, "expected a throw because of the error.");
    par->close();
}

void DataViewTest::testErrorOpenIterator()
{
    LOG4CXX_TRACE(logger, "testErrorOpenIterator");
    kit::hostError<kit::DoubleKind>(*this, [](varnu::IMultiDimData* par) { par->createIterator(100); });
}

void DataViewTest::testErrorCard()
{
    LOG4CXX_TRACE(logger, "testErrorCard");
    kit::hostError<kit::DoubleKind>(*this, [](varnu::IMultiDimData* par) { par->getCardinality(); });
}

void DataViewTest::testErrorInit()
{
    LOG4CXX_TRACE(logger, "testErrorInit");
    kit::errorInit<kit::DoubleKind>(*this);
}

void DataViewTest::testCloseFlushAllError_find()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_find");
    // The set-up is evaluated here as an argument, so it has finished before the kit function
    // starts. The next two tests pass it as a lambda, which leaves it to the kit when it runs.
    kit::closeFlushAllErrorFind<kit::DoubleKind>(*this, setUpFlushAllError(), {"two", "dos", "en"});
}

void DataViewTest::testCloseFlushAllError_getCardinality()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_getCardinality");
    // Both lambdas capture par by reference: the first assigns it and the second uses it. The
    // second would see a null pointer if it ran before the first or held a copy made here.
    varnu::IMultiDimData* par = nullptr;
    kit::failingFlush<kit::Close>(
        *this, [&] { par = setUpFlushAllError(); }, [&] { return par->getCardinality(); }, -1, "getCardinality");
}

void DataViewTest::testCloseFlushAllError_getIterator()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_getIterator");
    varnu::IMultiDimData* par = nullptr;
    kit::failingFlush<kit::Close>(
        *this, [&] { par = setUpFlushAllError(); }, [&] { par->createIterator(100); }, "createIterator");
}

// --- buffers and flushes ------------------------------------------------------------

void DataViewTest::testEmptyWithBuffer()
{
    LOG4CXX_TRACE(logger, "testEmptyWithBuffer");
    varnu::IMultiDimData* par = setUp3D(false);
    const double Default = 0.0;
    varnu::ITuple* tuple = par->createTuple();
    kit::setLabels(tuple, {"one", "seis", "nio"});
    const double value = par->getDouble(tuple);
    // Makes sure that the host data is not empty to begin with; otherwise the reads after empty()
    // would prove nothing.
    VARNU_CHECK(value != Default, "value != Default");
    // The tuple moves to ("one", "ocho", "nio") and gets a write that is still pending when
    // empty() is called. empty() must drop that write along with the host data: if it survived,
    // the read below would give 3.14 instead of 0.0.
    tuple->getElement(1)->setLabel("ocho");
    par->setValue(tuple, 3.14);
    par->empty();
    CPPUNIT_ASSERT_DOUBLES_EQUAL(Default, par->getDouble(tuple), 0.01);
    // No buffer at all and a buffer without entries are both accepted, since either means that
    // nothing is left to send.
    const BufferBase* buffer = kit::mainBuffer(par);
    VARNU_CHECK(!buffer || buffer->getCard() == 0, "!impl->m_Buffer || impl->m_Buffer->getCard() == 0");
}

void DataViewTest::testEmptyWithIterator()
{
    LOG4CXX_TRACE(logger, "testEmptyWithIterator");
    varnu::IMultiDimData* par = setUp3D(false);
    // The iterator is open and has already delivered a tuple when the data is emptied. It may not
    // carry on over entries that are gone, nor quietly report the end: next has to throw.
    varnu::IIterator* it = par->createIterator(100);
    CPPUNIT_ASSERT_MESSAGE("a first tuple", it->next());
    par->empty();
    kit::expectThrow<varnu::RuntimeException>([&] { it->next(); },
                                              "MultiDimIterator next should throw after par is empted.");
}

void DataViewTest::testFlushIB()
{
    kit::flushIB<kit::DoubleKind, 3>(*this, "Par", true,
                                    [](varnu::IMultiDimData* par, varnu::ITuple* tuple, int k, const int*) {
                                        par->setValue(tuple, static_cast<double>(k));
                                    });
}

void DataViewTest::testFlushIBAll()
{
    initDomainSets3D();
    userIgnoreError();
    // delay is declared before guard, so guard is destroyed first and delay still exists when
    // guard joins it on the way out. That holds too when an assertion leaves the test early with
    // the gate closed.
    ThreadDelay delay(&m_RunState, 5);
    MockBaseData* mock = addEmpty2D(*this, "Par");
    GateGuard guard(m_RunState);
    guard.joinOnExit(delay);
    guard.joinOnExit(*mock);
    varnu::IMultiDimData* par = kit::openChecked(*this, "Par");
    write81(par, par->createTuple());

    // The gate closes before the flush, so the answer cannot arrive until the delay thread opens
    // it. The thread has to be started before updateData, which waits for the answer and would
    // otherwise block this thread with nobody left to open the gate.
    m_RunState.deactivate();
    delay.start();
    VARNU_CHECK(par->flush(), "par->flush()");
    std::vector<varnu::IData*> changed;
    m_Session->updateData(changed, -1);
    delay.join();
    // One changed object for 81 writes: the list names the data once, not once per value. As
    // userIgnoreError is in force, a failure would show up as a message, hence the second check.
    VARNU_ASSERT_EQUAL(1UL, static_cast<unsigned long>(changed.size()));
    VARNU_ASSERT_EQUAL(0UL, static_cast<unsigned long>(m_MockCB.m_messages.size()));
}

void DataViewTest::testFlushIBFalseError()
{
    initDomainSets3D();
    MockBaseData* mock = addEmpty2D(*this, "Par");
    ThreadDelay delay(&m_RunState, 10);
    GateGuard guard(m_RunState);
    guard.joinOnExit(delay);
    guard.joinOnExit(*mock);
    varnu::IMultiDimData* par = kit::openChecked(*this, "Par");
    varnu::ITuple* tuple = par->createTuple();
    // With nothing pending flush returns false; once the four writes are buffered it returns true.
    VARNU_CHECK(!par->flush(), "!par->flush()");
    // The values are k + 1.0, so (1, 1) takes 1.0 and (2, 2) takes 4.0. The tuple stays at (2, 2)
    // after the loop, where the write of 5.0 further down lands as well.
    const int ordinals[4][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    for (int k = 0; k < 4; ++k) {
        tuple->getElement(0)->setOrdinal(ordinals[k][0]);
        tuple->getElement(1)->setOrdinal(ordinals[k][1]);
        par->setValue(tuple, k + 1.0);
    }

    // The answer to this flush waits at the closed gate, so the next flush
    // of the view times out for certain.
    m_RunState.deactivate();
    VARNU_CHECK(par->flush(), "par->flush()");
    par->setValue(tuple, 5.0);
    // The timeout is shortened only after the first flush is under way. The second flush has to
    // wait for the first, whose answer is held back, so a short limit makes the expected exception
    // come quickly.
    setSessionTimeOut(5);
    kit::expectThrow<varnu::CommunicationException>(
        [&] { par->flush(); }, "Expected a timeout because flib waits for the earlier delayed flib");

    // The gate has to be open before waitForFlushes, which waits for the answers that were held
    // back.
    delay.start();
    delay.join();
    // Bounds only real work from here on: a label realised, an insert and a
    // view flushed.
    setSessionTimeOut(10000);
    m_Session->waitForFlushes();

    // Adds a label that "T0" holds only as a temporary insert. Flushing a value written at that
    // label must also send the set's own insert, which shows as one more flush on the mock of
    // "T0". The count is taken before the write so that earlier flushes do not matter.
    tuple->getElement(0)->add("new");
    VARNU_ASSERT_EQUAL(1UL, kit::temporaryInserts(*this, "T0"));
    Common::SmartPtr<MockBaseData> t0(&kit::mockOf(*this, "T0"));
    const int n = t0->flushCount;
    par->setValue(tuple, 6.0);
    par->flush();
    VARNU_ASSERT_EQUAL(n + 1, t0->flushCount);
    par->close();
    getBaseSet("T0")->close();
}

// Four data objects are flushed together by updateData, first without errors and then with three
// of the four mocks failing. The session must throw even though "P3", the one at index 2, has no
// error.
void DataViewTest::MultiFlushWithThreads()
{
    LOG4CXX_TRACE(logger, "MultiFlushWithThreads");
    initDomainSets3D();
    const char* const names[] = {"P1", "P2", "P3", "P4"};
    std::vector<MockBaseData*> mocks;
    std::vector<varnu::IMultiDimData*> data;
    for (const char* name : names) {
        mocks.push_back(kit::addWithGate(*this, getMockData2D(name)));
        data.push_back(kit::openChecked(*this, name));
    }
    // One tuple, created by the first object, serves all four; they come from the same
    // getMockData2D.
    varnu::ITuple* tuple = data[0]->createTuple();
    kit::setLabels(tuple, {"two", "cinco"});
    const double first[] = {1.7, 3.1, 2.9, 6.3};
    for (size_t i = 0; i < data.size(); ++i)
        data[i]->setValue(tuple, first[i]);
    // Sends the first round while the mocks are still free of errors, so the second updateData has
    // just the second round to deal with.
    m_Session->updateData(-1);
    // No answer thread may still copy a status that changes below.
    for (MockBaseData* mock : mocks)
        mock->waitForThreadsToStop();
    for (size_t i : {0, 1, 3})
        kit::injectDefaultError(*mocks[i]);

    kit::setLabels(tuple, {"six", "uno"});
    const double second[] = {3.2, 1.9, 5.3, 7.8};
    for (size_t i = 0; i < data.size(); ++i)
        data[i]->setValue(tuple, second[i]);
    kit::expectThrow<varnu::Exception>([&] { m_Session->updateData(-1); }, "flushes with errors did no throw.");
}

void DataViewTest::flushIBinClose()
{
    initDomainSets3D();
    // Holding the mock in a smart pointer keeps it alive past par->close(), so that its threads
    // can be awaited and its flush count read afterwards.
    Common::SmartPtr<MockBaseData> mock(addEmpty2D(*this, "Par"));
    GateGuard guard(m_RunState);
    guard.joinOnExit(*mock);
    varnu::IMultiDimData* par = kit::openChecked(*this, "Par");
    varnu::ITuple* tuple = par->createTuple();
    tuple->getElement(0)->setOrdinal(1);
    tuple->getElement(1)->setOrdinal(1);
    par->setValue(tuple, 7.14);

    m_RunState.deactivate();
    // Returns without the answer, which waits at the closed gate.
    par->close();
    // The order matters: the gate must be opened before the wait for the mock's threads, one of
    // which is held at it. Once they have stopped, the count of 1 shows that close sent the
    // pending write instead of dropping it.
    m_RunState.activate();
    mock->waitForThreadsToStop();
    VARNU_ASSERT_EQUAL(1, mock->flushCount);
}

// --- whole-array writes -------------------------------------------------------------

void DataViewTest::testFlushMaxTransmit()
{
    varnu::IMultiDimData* par = setUp3D(false);
    setSessionMaxBufferSize(32768);
    setSessionMaxTransmitSize(6000);
    m_Session->reserveBuffer(4500);
    varnu::ITuple* tuple = par->createTuple();
    kit::setLabels(tuple, {"four", "cuatro", "fyra"});
    // This first write also brings the buffer into being. The loop below uses kit::mainBuffer(par)
    // without a null check, and before any write there may be no buffer.
    par->setValue(tuple, 0);
    int dropped = -1;
    // All writes go to the same tuple, and the loop looks for the first one that leaves fewer
    // entries in the buffer than there were before it. The writes of 0 to 247 cause no drop; the
    // one of 248, the 249th in all, does. If there is no drop up to 299, dropped stays -1 and the
    // check fails.
    for (int value = 1; value <= 299 && dropped < 0; ++value) {
        const int before = kit::mainBuffer(par)->getCard();
        par->setValue(tuple, value);
        if (kit::mainBuffer(par)->getCard() < before)
            dropped = value;
    }
    VARNU_ASSERT_EQUAL(248, dropped);
}

void DataViewTest::testSetValuesSingleBlock()
{
    initDomainSets3D();
    MockBaseData* mock = addEmpty2D(*this, "Par");
    varnu::IMultiDimData* par = kit::openChecked(*this, "Par");
    // The two domains of 9 make 81 tuples, and a single flush is expected. Even at the 20 bytes of
    // a three-dimensional tuple they would take 1620 bytes, which fits in one block of 5120.
    kit::setValuesCase(par, mock, kit::SetValuesRow::accepted("81 doubles", kit::ArrayKind::Doubles, 81, 1));
    par->close();
}

void DataViewTest::testSetValuesNrIncorrect()
{
    varnu::IMultiDimData* par = setUp3D(false);
    // A count that is not the product of the domain cardinalities cannot be
    // laid over the domain (code 5); the text ends in a line feed.
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused(
                           "one int for 729 tuples", kit::ArrayKind::Ints, 1, 1, kit::SetValuesRow::Runtime,
                           "P: The arraysize: 1 is not the product of the cardinality of the domainsets: 729.\n"));
    par->close();
}

void DataViewTest::testSetDoubleValues()
{
    varnu::IMultiDimData* par = setUp3D(false);
    // The 729 tuples go out in three blocks: two full ones of 256 and a last one of 217.
    // testSetIntValues expects the same three, so the type of the source array does not change the
    // number of blocks.
    kit::setValuesCase(par, &kit::mockOf(*this, "P"),
                       kit::SetValuesRow::accepted("729 doubles", kit::ArrayKind::Doubles, DomainSize, 3));
    par->close();
}

void DataViewTest::testSetIntValues()
{
    varnu::IMultiDimData* par = setUp3D(false);
    kit::setValuesCase(par, &kit::mockOf(*this, "P"),
                       kit::SetValuesRow::accepted("729 ints", kit::ArrayKind::Ints, DomainSize, 3));
    par->close();
}

void DataViewTest::testSetCharValues()
{
    varnu::IMultiDimData* par = setUp3D(false);
    // The count of 729 is right here, so it is the type that gets refused: double data takes no
    // texts. That is an invalid use, whereas the wrong count in testSetValuesNrIncorrect is a
    // runtime error. testSetStringValues checks the same for string objects.
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused("729 texts", kit::ArrayKind::Texts, DomainSize, DomainSize,
                                                  kit::SetValuesRow::InvalidUse, nullptr, 0, "one"));
    par->close();
}

void DataViewTest::testSetStringValues()
{
    varnu::IMultiDimData* par = setUp3D(false);
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused("729 strings", kit::ArrayKind::Strings, DomainSize, DomainSize,
                                                  kit::SetValuesRow::InvalidUse, nullptr, 0, "one"));
    par->close();
}

void DataViewTest::testSetValuesCMO()
{
    varnu::IMultiDimData* par = setUp3D(false);
    const std::vector<int> values = upTo(DomainSize);
    par->setValuesCMO(values.data(), DomainSize);
    MockBaseData& mock = kit::mockOf(*this, "P");
    // 256 tuples of 20 bytes per block of 5120.
    VARNU_ASSERT_EQUAL(3, mock.flushCount);
    // Column-major, the first position running fastest: value v belongs to
    // the tuple of the ordinals (v % 9 + 1, v / 9 % 9 + 1, v / 81 + 1), the
    // element numbers of "T0", "T1" and "T2" alike. Every value goes once.
    VARNU_ASSERT_EQUAL(static_cast<unsigned long>(DomainSize), static_cast<unsigned long>(mock.flushed.size()));
    // Marks each value as its tuple is decoded. Take value 100: its ordinals are (2, 3, 2), and
    // back again 1 + 9 * 2 + 81 * 1 gives 100. As exactly 729 entries were flushed, a value sent
    // twice would leave another one unmarked, and the count at the end would fall short.
    std::vector<bool> sent(DomainSize, false);
    for (const MockBaseData::FlushedValue& entry : mock.flushed) {
        const std::string at = kit::numbersText(entry.tuple);
        VARNU_ASSERT_EQUAL_MESSAGE(at, 3UL, static_cast<unsigned long>(entry.tuple.size()));
        const int v = (entry.tuple[0] - 1) + 9 * (entry.tuple[1] - 1) + 81 * (entry.tuple[2] - 1);
        VARNU_ASSERT_EQUAL_MESSAGE(at, static_cast<double>(v), entry.value);
        sent[static_cast<size_t>(v)] = true;
    }
    VARNU_ASSERT_EQUAL_MESSAGE("every value sent", DomainSize,
                               static_cast<int>(std::count(sent.begin(), sent.end(), true)));
}

void DataViewTest::testROSetValuesError()
{
    userIgnoreError();
    varnu::IMultiDimData* par = setUp3D(true);
    const std::vector<int> values = upTo(DomainSize);
    // The array has the right size, so the refusal comes from the data being read only. It is
    // reported as one message, and nothing may reach the mock.
    par->setValues(values.data(), DomainSize);
    kit::expectMessages(m_MockCB.m_messages, kit::failure(1, "P: Write attempt on read only data."));
    VARNU_ASSERT_EQUAL(0, kit::mockOf(*this, "P").flushCount);
}

void DataViewTest::testSetValuesWithActiveBuffer()
{
    varnu::IMultiDimData* par = setUp3D(false);
    varnu::IFilter* filter = par->createFilter();
    // Fixing position 0 to one label leaves a two-dimensional view of 9 x 9, hence the 81 values
    // below and the label tuples of two. ("uno", "en") in the view is the same cell as ("one",
    // "uno", "en") in the main data.
    filter->restrict(0, "one");
    varnu::IDataView* view = par->openView(filter);
    CPPUNIT_ASSERT(view);
    MockBaseData& main = kit::mockOf(*this, "P");
    MockBaseData& viewMock = lastViewMock(*this, "P");
    const std::vector<int> threes(81, 3);
    const varnu::Tuple at = labelTuple({"one", "uno", "en"});

    // Each step, and the flushes each mock has received after it: a pending
    // write goes out once, before another view writes; a view writes to
    // its own mock.
    const struct {
        const char* what;
        std::function<void()> step;
        int mainFlushes;
        int viewFlushes;
    } rows[] = {
        {"buffered in the main view", [&] { par->setValue(at, 456); }, 0, 0},
        {"whole array through the view", [&] { view->setValues(threes.data(), 81); }, 1, 1},
        {"buffered in the main view again", [&] { par->setValue(at, 457); }, 1, 1},
        {"buffered in the view", [&] { view->setValue(labelTuple({"uno", "en"}), 0); }, 2, 1},
        // The array replaces the view's own pending write, which is dropped.
        {"whole array over the view's own pending write", [&] { view->setValues(threes.data(), 81); }, 2, 2},
        {"emptied", [&] { par->empty(); }, 2, 2},
    };
    for (const auto& row : rows) {
        // The counts are running totals, so a row fails both when an expected flush is missing and
        // when an extra one occurs. In the fourth row, for instance, the write to the view pushes
        // out the pending 457 of the main view, giving 2, while its own value stays buffered and
        // the view remains at 1.
        row.step();
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.mainFlushes, main.flushCount);
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.viewFlushes, viewMock.flushCount);
    }
    par->close();
}

void DataViewTest::testMultipleViews()
{
    varnu::IMultiDimData* par = setUp3D(false);
    varnu::IFilter* filter = par->createFilter();
    filter->restrict(0, "one");
    // The same filter is opened twice, and each view gets a mock of its own. The second round
    // therefore expects 1 again and not 2, and the mock of "P" itself sees no flush at all.
    for (int i = 0; i < 2; ++i) {
        varnu::IDataView* view = par->openView(filter);
        CPPUNIT_ASSERT(view);
        MockBaseData& viewMock = lastViewMock(*this, "P");
        view->insert(labelTuple({"uno", "en"}), 981, true);
        view->close();
        // Closing the view sent its one pending write to its own mock.
        VARNU_ASSERT_EQUAL_MESSAGE("view " + std::to_string(i), 1, viewMock.flushCount);
    }
    VARNU_ASSERT_EQUAL(0, kit::mockOf(*this, "P").flushCount);
}

void DataViewTest::testSetValuesTriggersFlush()
{
    varnu::IMultiDimData* par = setUp3D(false);
    // 729 tuples of 20 bytes are 14580 bytes, exactly enough for the whole array in one block. At
    // the default sizes the array alone would take three flushes.
    setSizes(*this, DomainSize * 20);
    par->setValue(labelTuple({"two", "tres", "fyra"}), 3.3);
    const std::vector<double> values(DomainSize, 10.1);
    par->setValues(values.data(), DomainSize);
    // The pending write, then the whole array in one block.
    VARNU_ASSERT_EQUAL(2, kit::mockOf(*this, "P").flushCount);
}

void DataViewTest::testSetValuesSetError()
{
    varnu::IMultiDimData* par = setUp3D(false);
    setSizes(*this, DomainSize * 20);
    const std::vector<double> values(DomainSize, 10.1);
    // The failing mock is that of a domain set, not that of the data. An error there must still
    // stop setValues.
    kit::injectDefaultError(kit::mockOf(*this, "T0"));
    kit::expectThrow<varnu::Exception>([&] { par->setValues(values.data(), DomainSize); }, "expected throw");
}

void DataViewTest::testSetValuesFlushError()
{
    varnu::IMultiDimData* par = setUp3D(false);
    setSizes(*this, DomainSize * 20);
    const std::vector<double> values(DomainSize, 10.1);
    kit::injectDefaultError(kit::mockOf(*this, "P"));
    // The mock already fails at this point, yet this write is expected to pass, since it only goes
    // into the buffer. The error has to surface in setValues, which flushes the pending write
    // before it sends the array.
    par->setValue(labelTuple({"two", "tres", "fyra"}), 3.3);
    kit::expectThrow<varnu::Exception>([&] { par->setValues(values.data(), DomainSize); }, "expected throw");
}

void DataViewTest::testSetValuesEmptyDomain()
{
    varnu::IMultiDimData* par = setUp3D(false);
    kit::addWithGate(*this, createMockSubSet(m_MockSession.get(), "EmptySubSet", 0, nullptr, "T2", false,
                                             RemoteLabelSubSet));
    varnu::ISetData* empty = m_Session->openSet("EmptySubSet");
    CPPUNIT_ASSERT(empty);
    varnu::IFilter* filter = par->createFilter();
    // Restricting a position to an empty set brings the product of the cardinalities to 0, so a
    // count of 0 is the correct one for this view.
    filter->restrict(2, empty);
    varnu::IDataView* view = par->openView(filter);
    CPPUNIT_ASSERT(view);
    filter->close();
    // With a count of 0 a null array is accepted, and neither mock may see a flush. The cast picks
    // the overload for doubles, as a bare nullptr would fit more than one pointer type.
    view->setValues(static_cast<const double*>(nullptr), 0);
    VARNU_ASSERT_EQUAL(0, lastViewMock(*this, "P").flushCount);
    VARNU_ASSERT_EQUAL(0, kit::mockOf(*this, "P").flushCount);
}

void DataViewTest::testSetValuesErrorAmount()
{
    varnu::IMultiDimData* par = setUp3D(false);
    // None of the three counts equals 729, so each must be refused. The array is null, so for 10
    // the count has to be checked before any value is read. A count of 0 is wrong here, though
    // testSetValuesEmptyDomain accepts it for an empty domain.
    for (int count : {-7, 0, 10})
        kit::expectThrow<varnu::Exception>([&] { par->setValues(static_cast<const double*>(nullptr), count); },
                                           "expected an exception");
    par->close();
}

} // namespace duzo4rar
