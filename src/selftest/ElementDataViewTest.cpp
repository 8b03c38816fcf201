/*
 * Exercises identifiers whose values are elements of a set, with either a string or an integer
 * range, against mock data. The set-ups create the domain sets first, then "SubInt" where the
 * range needs it, then the mock identifier, and open it last. Scenarios shared with other value
 * kinds run in the kit's templates, which take ElementKind and, where needed, a lambda with the
 * element-specific step. The tests written out here look at the pending buffer, the inserts
 * waiting in the sets and the messages of the installed call-back, so the order of set-up,
 * call-back and write matters in them.
 */
#include "selftest/ElementDataViewTest.h"

#include "data/ElementDataView.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimView.h"
#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "testhost/AssertEquals.h"
#include "testhost/DataTestAccess.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"

#include <log4cxx/logger.h>

#include <functional>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementDataViewTest"));

using kit::labelTuple;

// The tuples of the domain "T0" x "T1".
const int DomainSize = 81;

// Every byte 0x01: an integer that "Integers" holds.
const int Ones = 16843009;

// The standard world, the integer subset "SubInt" when the range is
// "SubInt", and the element identifier "P" over "T0" x "T1" with that range
// (42 tuples), opened with openMultiDim.
varnu::IMultiDimData* openIntRange(UnitBaseTest& f, const char* range, bool bufferSize)
{
    f.initDomainSets3D();
    // Wrapped in std::string so that the text is compared; two plain char pointers would compare
    // their addresses.
    if (std::string(range) == "SubInt")
        f.initInt1D(false, "SubInt");
    // Without the flag the session keeps its own limit. Only testOutofRangeRangeInt asks for that,
    // and it expects nothing to be buffered.
    if (bufferSize)
        f.setSessionMaxBufferSize(8192);
    kit::addWithGate(f, f.getMockElementData2D("P", false, range));
    return kit::openChecked(f, "P");
}

// The standard world, "SubInt" when the range is "SubInt", and the empty
// element identifier "Par" over "T0" x "T1" with that range, opened.
varnu::IMultiDimData* openEmptyPar(UnitBaseTest& f, const char* range)
{
    f.initDomainSets3D();
    if (std::string(range) == "SubInt")
        f.initInt1D(false, "SubInt");
    // The template argument is the number of domain positions, here "T0" and "T1"; the range is
    // handed over by name, so a set of that name has to be in the world already.
    kit::addWithGate(f, new MockData<2>(RemoteElementMultiDim, f.m_MockSession.get(), "Par", false, MockElement, range));
    return kit::openChecked(f, "Par");
}

// The pending inserts of new elements of "T0", "T1", "T2" (or, with the
// integer range, the real inserts of "SubInt" in place of "T2") after a
// step, and the numbers in the main view's buffer.
struct InsertRow {
    // Put into each check's message, because all rows run through the same loop and a failure
    // would not tell which one it was.
    const char* what;
    // Run by checkInserts, not while the table is built, so each step finds what the rows before
    // it left behind.
    std::function<void()> step;
    // Counts numbers, not tuples: each insert over two domain sets adds 2, which gives 2, 4 and 6
    // for the three rows of testInsertChar.
    int numbers;
    // This and the next two fields are totals after the step, not the change it makes. An insert
    // at ("one", "c") leaves t0 as it was, since "one" is already in "T0", and raises t1 by one
    // for the new "c".
    unsigned long t0;
    unsigned long t1;
    unsigned long range;
};

// Runs the rows in order on one identifier. They depend on each other, so moving, adding or
// dropping a row changes the expected totals of every row after it. The inserts have to stay
// pending: a flush between two rows would break the running totals.
void checkInserts(UnitBaseTest& f, varnu::IMultiDimData* par, const char* bufferExpression, const char* range,
                  bool realInRange, const std::vector<InsertRow>& rows)
{
    for (const InsertRow& row : rows) {
        row.step();
        // Fetched again after each step instead of being kept across rows. The null check has to
        // come before usedNumbers, which is given the dereferenced buffer.
        const BufferBase* buffer = kit::mainBuffer(par);
        VARNU_CHECK_MESSAGE(row.what, buffer != nullptr, bufferExpression);
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.numbers, BufferTestAccess::usedNumbers(*buffer));
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.t0, kit::temporaryInserts(f, "T0"));
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.t1, kit::temporaryInserts(f, "T1"));
        // Only the range has two ways of counting. The domain sets take string labels in both
        // tests, so their new elements are counted as temporary whatever the range is.
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.range,
                                   realInRange ? kit::realInserts(f, range) : kit::temporaryInserts(f, range));
    }
}

// Integers just outside what any integer range holds are refused, by
// tuple object and by varnu::Tuple alike.
template <class At>
void checkOutOfRange(varnu::IMultiDimData* par, const At& at)
{
    // The two numbers are -(2^30 - 1) and 2^30 - 1. For comparison, testGetElementValueToInt reads
    // -1073741820, three above the lower one, as a proper value. The check needs a call-back that
    // throws; one that collects messages would let setValue return.
    kit::expectThrow<varnu::RuntimeException>([&] { par->setValue(at, -1073741823); },
                                              "expected an exception: int label smaller than minimum int.");
    kit::expectThrow<varnu::RuntimeException>([&] { par->setValue(at, 1073741823); },
                                              "expected an exception: int label higher than maximum int.");
}

} // namespace

// --- set-ups and helpers ------------------------------------------------------------

MultiDimAdmin* ElementDataViewTest::setUp2D(bool readOnly)
{
    // The cast gives the tests the internal class instead of the public interface. It yields null
    // for a null pointer or another type, so callers assert the result before using it.
    return dynamic_cast<MultiDimAdmin*>(kit::ElementKind::open(*this, readOnly));
}

// Opens the integer variant through openData rather than kit::openChecked. A null or an object of
// another type comes out of the cast as null, and the caller has to assert it. The session's
// buffer limit is left alone.
MultiDimAdmin* ElementDataViewTest::setUpInt2D(bool readOnly)
{
    initDomainSets3D();
    initInt1D(false, "SubInt");
    kit::addWithGate(*this, getMockElementData2D("P", readOnly, "SubInt"));
    return dynamic_cast<MultiDimAdmin*>(m_Session->openData("P"));
}

// Counts buffered entries, not distinct tuples: two writes to ("one", "cinco") give 1 and then 2.
int ElementDataViewTest::getTuplesInBuffer(varnu::IMultiDimData* data)
{
    return kit::tuplesInBuffer(data);
}

MultiDimAdmin* ElementDataViewTest::setUpFlushAllError()
{
    LOG4CXX_TRACE(logger, "setUpFlushAllError");
    return dynamic_cast<MultiDimAdmin*>(kit::setUpFlushAllError<kit::ElementKind>(*this, {2, 3}, 0));
}

// --- reads, tuples and writes ---------------------------------------------------------

void ElementDataViewTest::testConstruction()
{
    LOG4CXX_TRACE(logger, "testConstruction");
    kit::construction<kit::ElementKind>(*this);
}

void ElementDataViewTest::testGetIterator()
{
    LOG4CXX_TRACE(logger, "testGetIterator");
    kit::getIterator<kit::ElementKind>(*this);
}

void ElementDataViewTest::testGetCard()
{
    LOG4CXX_TRACE(logger, "testGetCard");
    kit::getCard<kit::ElementKind>(*this);
}

void ElementDataViewTest::testFind()
{
    LOG4CXX_TRACE(logger, "testFind");
    // A row names its tuple either by element numbers or by labels and leaves the other braces
    // empty; the last number is the expected element. Both the empty element at (6, 0) and the
    // tuple with no entry expect 0, so a read does not tell the two apart.
    kit::find<kit::ElementKind>(*this, {
                                           {"(2, 2)", {2, 2}, {}, 9},
                                           {"(6, 0): the empty element", {6, 0}, {}, 0},
                                           {"(1, 6)", {1, 6}, {}, 8},
                                           {"no entry", {}, {"four", "seis"}, 0},
                                           {"by labels", {}, {"six", "ocho"}, 3},
                                       });
}

void ElementDataViewTest::testConvenient()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    const varnu::IElement* value64 = par->getElement(labelTuple({"four", "seis"}));
    // A tuple without an entry yields an empty element, not a null pointer, so the result can be
    // asked directly.
    VARNU_CHECK(value64->isEmpty(), "value64->isEmpty()");
    VARNU_ASSERT_EQUAL(3, kit::elementOf(par->getElement(labelTuple({"six", "ocho"}))).getElementNr());
    varnu::IElement* value = par->createElementValue();
    value->setLabel("nio");
    par->setValue(labelTuple({"one", "cinco"}), value);
    kit::expectBufferedWrite<kit::ElementKind>(par, "par->m_Main->m_Buffer");
    par->close();
}

void ElementDataViewTest::testCreateTuple()
{
    LOG4CXX_TRACE(logger, "testCreateTuple");
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    const MultiDimView& main = kit::mainView(par);
    varnu::ITuple* tuple = par->createTuple();
    VARNU_ASSERT_EQUAL(par->getDimension(), tuple->getDimension());
    // Compares set pointers, not contents: the elements of a new tuple have to refer to the very
    // sets the view holds as its domain.
    for (int i = 0; i < 2; ++i)
        VARNU_ASSERT_EQUAL_MESSAGE("domain set " + std::to_string(i),
                                   main.getDomainSets()[static_cast<size_t>(i)].get(),
                                   kit::elementOf(tuple->getElement(i)).getSet());
    // The range is asked of the element view, so the main view has to be cast down first. The
    // assertion also pins that an identifier with element values gets this kind of view.
    const ElementDataView* view = dynamic_cast<const ElementDataView*>(&main);
    CPPUNIT_ASSERT_MESSAGE("an element view", view);
    varnu::IElement* value = par->createElementValue();
    VARNU_ASSERT_EQUAL(view->getRange(), kit::elementOf(value).getSet());
    // Closed from the inside out: the value and the tuple first, then the identifier that created
    // them.
    value->close();
    tuple->close();
    par->close();
}

void ElementDataViewTest::testTupleValidCompatible()
{
    LOG4CXX_TRACE(logger, "testTupleValidCompatible");
    kit::tupleValidCompatible<kit::ElementKind>(
        *this, {3, 6},
        {
            {"over T0, T1, T2: another dimension", {"T0", "T1", "T2"}, false, {}, false},
            {"over T0, S1: a root set", {"T0", "S1"}, true, {"three", "seis"}, false},
            {"over T0, T0: another element space", {"T0", "T0"}, false, {}, false},
        },
        [this](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
            // Errors are collected from here on. With a call-back that throws, the first refused
            // setValue would leave the lambda and the second refusal could not be checked.
            userIgnoreError();
            varnu::IElement* value = par->createElementValue();
            kit::elementOf(value).setElementNr(8);
            par->setValue(tuple, value);
            // The value is already set to number 8 at this point, so the unset tuple is the only
            // reason for the refusal.
            kit::expectMessages(m_MockCB.m_messages, kit::failure(1, "P: Invalid tuple.", 4), "unset tuple");
            kit::setLabels(tuple, {"three", "cinco"});
            // Now the other way round: the tuple has valid labels and the element is fresh.
            // Messages add up over both writes, hence the size of 2 and the look at the last one.
            par->setValue(tuple, par->createElementValue());
            VARNU_ASSERT_EQUAL_MESSAGE("unset element", 2UL, static_cast<unsigned long>(m_MockCB.m_messages.size()));
            VARNU_ASSERT_EQUAL_MESSAGE("unset element", std::string("P: Invalid element."),
                                       m_MockCB.m_messages.back().text);
        });
}

void ElementDataViewTest::testWrite()
{
    LOG4CXX_TRACE(logger, "testWrite");
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    varnu::ITuple* tuple = par->createTuple();
    varnu::IElement* value = par->createElementValue();
    // Positions and value are given by element number here, while testConvenient goes by labels;
    // both have to pass the same check of the buffer.
    kit::setNumbers(tuple, {2, 3});
    kit::elementOf(value).setElementNr(5);
    par->setValue(tuple, value);
    kit::expectBufferedWrite<kit::ElementKind>(par, "par->m_Main->m_Buffer");
    tuple->close();
    par->close();
}

// --- error handling -------------------------------------------------------------------

void ElementDataViewTest::testErrorFind()
{
    LOG4CXX_TRACE(logger, "testErrorFind");
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    varnu::ITuple* tuple = par->createTuple();
    kit::setNumbers(tuple, {2, 2});
    // Comes before the error is injected, so this exception can only stem from asking an element
    // identifier for a double. After the injection it could no longer be told from the mock's
    // error.
    kit::expectThrow<varnu::InvalidUseException>([&] { par->getDouble(tuple); },
                                                 "expected a throw because of wrong value type.");
    kit::injectDefaultError(kit::mockOf(*this, "P"));
    kit::expectThrow<varnu::Exception>([&] { par->getElement(tuple); }, "expected a throw because of the error.");
    par->close();
}

void ElementDataViewTest::testErrorOpenIterator()
{
    LOG4CXX_TRACE(logger, "testErrorOpenIterator");
    // The lambda is just the access that has to meet the host's error; the kit gets the identifier
    // ready and calls it. testErrorCard uses the same scheme with another access.
    kit::hostError<kit::ElementKind>(*this, [](varnu::IMultiDimData* par) { par->createIterator(100); });
}

void ElementDataViewTest::testErrorCard()
{
    LOG4CXX_TRACE(logger, "testErrorCard");
    kit::hostError<kit::ElementKind>(*this, [](varnu::IMultiDimData* par) { par->getCardinality(); });
}

void ElementDataViewTest::testErrorInit()
{
    LOG4CXX_TRACE(logger, "testErrorInit");
    kit::errorInit<kit::ElementKind>(*this);
}

// Expands to whole member definitions of the shared error tests, bound to this class and to
// ElementKind, which is why no semicolon follows.
VARNU_DATAVIEW_ERROR_BLOCK_TRACED_DEFINITIONS(ElementDataViewTest, kit::ElementKind)

void ElementDataViewTest::testInsertIntErrorClose()
{
    initDomainSets3D();
    initInt1D(false, "SubInt");
    kit::addWithGate(*this, getMockElementData2D("P", false, "SubInt"));
    // Has to be installed before the insert, since the message is looked up in this call-back's
    // list. The insert is called without a guard, so it must report the error there and not throw.
    userCloseSessionOnError();
    setSessionMaxBufferSize(8192);
    varnu::IMultiDimData* par = kit::openChecked(*this, "P");
    // The last argument false forbids extending the range. "SubInt" holds 2, 4, ..., 12, so 78 is
    // refused, whereas testInsertInt passes true and gets it added.
    par->insert(labelTuple({"o", "oooh"}), 78, false);
    kit::expectMessages(m_MockCallBackSessionClose.m_messages,
                        kit::failure(1, "P: The element '78' is not in the set 'SubInt'.", 5));
}

// --- flushes and read-only data ---------------------------------------------------------

void ElementDataViewTest::testFlushIB()
{
    // Declared outside the lambda and captured by reference, so that one element serves all
    // writes. It cannot be created here, because the identifier exists only once the kit calls the
    // lambda.
    varnu::IElement* value = nullptr;
    kit::flushIB<kit::ElementKind, 2>(*this, "EP", false,
                                     [&value](varnu::IMultiDimData* par, varnu::ITuple* tuple, int, const int* ordinals) {
                                         if (!value)
                                             value = par->createElementValue();
                                         // The second ordinal of the tuple also picks the value,
                                         // so what is written changes with the position.
                                         value->setOrdinal(ordinals[1]);
                                         par->setValue(tuple, value);
                                     });
}

void ElementDataViewTest::testCloseFlushAllError_find()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_find");
    // The set-up is evaluated as an argument, so the pending write and the error are in place
    // before the kit makes its read.
    kit::closeFlushAllErrorFind<kit::ElementKind>(*this, setUpFlushAllError(), {"two", "dos"});
}

void ElementDataViewTest::testFlushWithStack()
{
    // Reserves all but 769 of the session's limit, before "P" is opened, so the write below has to
    // manage with the small rest. With a limit of 8192, for example, 7423 would be taken.
    const int maxBufferSize = m_Session->getConfig()->getMaxBufferSize();
    m_Session->reserveBuffer(maxBufferSize - 769);
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    varnu::ITuple* tuple = par->createTuple();
    varnu::IElement* value = par->createElementValue();
    // New labels in both domain sets and in the range make this one write depend on pending
    // inserts in three sets.
    tuple->getElement(0)->add("elem1");
    tuple->getElement(1)->add("elem2");
    value->add("elem3");
    par->setValue(tuple, value);
    MockBaseData& mock = kit::mockOf(*this, "P");
    // Neither the adds nor the write may flush on their own, even with so little room left. Only
    // then does the count of 1 after updateData show that a single flush carried everything.
    VARNU_ASSERT_EQUAL(0, mock.flushCount);
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(1, mock.flushCount);
}

void ElementDataViewTest::testReadOnly()
{
    kit::readOnly<kit::ElementKind>(*this, {3, 6}, [](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
        varnu::IElement* element = par->createElementValue();
        par->createElementValue();
        element->setLabel("aotta");
        kit::ReadOnlyWrites writes;
        // The lambdas below capture by value because the kit runs them after this one has
        // returned; captured by reference, the local pointers would be gone by then. The tuple and
        // the element themselves must stay open until the kit is done.
        writes.refused = {{"setValue", [=] { par->setValue(tuple, element); }}};
        writes.insertNewLabels = [=] { par->insert(labelTuple({"dont", "dont"}), "dont", true); };
        // The same write as in the refused list, handed over a second time for the pass in which
        // errors are collected instead of thrown.
        writes.collected = {{"setValue", [=] { par->setValue(tuple, element); }}};
        // Reads have to go on working after the refused writes, and the cardinality must still be
        // the 42 tuples the mock came with.
        writes.after = [=] {
            tuple->getElement(1)->setLabel("siete");
            VARNU_ASSERT_EQUAL(2, kit::elementOf(par->getElement(tuple)).getElementNr());
            VARNU_ASSERT_EQUAL(42, par->getCardinality());
        };
        return writes;
    });
}

// --- inserts and element values ----------------------------------------------------------

void ElementDataViewTest::testInsertInt()
{
    varnu::IMultiDimData* par = openIntRange(*this, "SubInt", true);
    // The first row adds "a", "b" and 78, one new element in each set. The second finds "one" and
    // 4 in place and adds only "c", so the numbers rise from 2 to 4 and only the total of "T1"
    // grows. Capturing by reference is fine here, as checkInserts runs the steps before it
    // returns.
    checkInserts(*this, par, "impl->m_Buffer", "SubInt", true,
                 {
                     {"78 added to the range", [&] { par->insert(labelTuple({"a", "b"}), 78, true); }, 2, 1, 1, 1},
                     {"4 a member", [&] { par->insert(labelTuple({"one", "c"}), 4, false); }, 4, 1, 2, 1},
                 });
}

void ElementDataViewTest::testInsertChar()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    setSessionMaxBufferSize(8192);
    varnu::IElement* fyra = par->createElementValue();
    // The last row passes false and is still accepted: the "c" inserted by the first row is
    // pending in "T2" and counts as a member. With that row gone the insert would be refused, as
    // in testInsertCharErrorClose. Its new "e" and "f" raise the domain totals to 2 and 3.
    checkInserts(*this, par, "par->m_Main->m_Buffer", "T2", false,
                 {
                     {"\"c\" added to the range", [&] { par->insert(labelTuple({"a", "b"}), "c", true); }, 2, 1, 1,
                      1},
                     {"an element value",
                      [&] {
                          // "fyra" is already in "T2", so this insert adds a tuple but leaves the
                          // range's total at 1.
                          fyra->setLabel("fyra");
                          par->insert(labelTuple({"a", "d"}), fyra);
                      },
                      4, 1, 2, 1},
                     {"\"c\" pending in the range", [&] { par->insert(labelTuple({"e", "f"}), "c", false); }, 6, 2, 3,
                      1},
                 });
}

void ElementDataViewTest::testInsertCharErrorClose()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    userCloseSessionOnError();
    setSessionMaxBufferSize(8192);
    // No earlier insert has made "c" pending in this test, so with false the label is unknown to
    // the range and exactly one message has to arrive.
    par->insert(labelTuple({"a", "b"}), "c", false);
    VARNU_ASSERT_EQUAL(1UL, static_cast<unsigned long>(m_MockCallBackSessionClose.m_messages.size()));
}

void ElementDataViewTest::testSetElementValueFromString()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    // The counts below need both writes still pending, so the limit is set before the first of
    // them.
    setSessionMaxBufferSize(8192);
    const std::string value = "tre";
    par->setValue(labelTuple({"one", "cinco"}), value.c_str());
    VARNU_ASSERT_EQUAL(1, getTuplesInBuffer(par));
    varnu::ITuple* tuple = par->createTuple();
    tuple->setTuple(labelTuple({"one", "cinco"}));
    // The same tuple and value once more, now through the tuple object. The second write is
    // appended, not merged with the first, hence 2.
    par->setValue(tuple, value.c_str());
    VARNU_ASSERT_EQUAL(2, getTuplesInBuffer(par));
    tuple->close();
    par->close();
}

void ElementDataViewTest::testSetElementValueFromInt()
{
    varnu::IMultiDimData* par = openIntRange(*this, "SubInt", true);
    // 8 is a member of "SubInt", so the write is accepted without adding anything to the range.
    par->setValue(labelTuple({"one", "cinco"}), 8);
    VARNU_ASSERT_EQUAL(1, getTuplesInBuffer(par));
    varnu::ITuple* tuple = par->createTuple();
    tuple->setTuple(labelTuple({"one", "cinco"}));
    par->setValue(tuple, 8);
    VARNU_ASSERT_EQUAL(2, getTuplesInBuffer(par));
    // The cast makes the template call setValue with a pointer to a const tuple, while the write
    // above passed a non-const one.
    checkOutOfRange(par, static_cast<const varnu::ITuple*>(tuple));
    VARNU_ASSERT_EQUAL_MESSAGE("refused writes buffer nothing", 2, getTuplesInBuffer(par));
    tuple->close();
    par->close();
}

void ElementDataViewTest::testGetElementValueToString()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    // Both sides are turned into std::string so that the characters are compared and not the
    // pointers. The tuple is then read again through a tuple object, which has to give the same
    // label.
    VARNU_ASSERT_EQUAL(std::string("tvao"), std::string(par->getString(labelTuple({"one", "uno"}))));
    varnu::ITuple* tuple = par->createTuple();
    tuple->setTuple(labelTuple({"one", "uno"}));
    VARNU_ASSERT_EQUAL(std::string("tvao"), std::string(par->getString(tuple)));
    tuple->close();
    par->close();
}

void ElementDataViewTest::testGetElementValueToInt()
{
    varnu::IMultiDimData* par = openIntRange(*this, "SubInt", true);
    // Reads an integer element as a plain int, once by labels and once by tuple object; large
    // negative numbers have to come through unchanged.
    VARNU_ASSERT_EQUAL(-1073741820, par->getInt(labelTuple({"one", "uno"})));
    varnu::ITuple* tuple = par->createTuple();
    tuple->setTuple(labelTuple({"one", "uno"}));
    VARNU_ASSERT_EQUAL(-1073741820, par->getInt(tuple));
    tuple->close();
    par->close();
}

void ElementDataViewTest::testOutofRangeRangeInt()
{
    // "Integers" is used instead of "SubInt" so that the bounds are the ground for refusal: in the
    // small subset the two numbers would be missing anyway.
    varnu::IMultiDimData* par = openIntRange(*this, "Integers", false);
    checkOutOfRange(par, labelTuple({"one", "cinco"}));
    VARNU_ASSERT_EQUAL_MESSAGE("refused writes buffer nothing", 0, getTuplesInBuffer(par));
}

// --- whole-array writes --------------------------------------------------------------------

void ElementDataViewTest::testSetDoubleValues()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    // No mock is passed for a refused write, here as in the other refused cases; the accepted ones
    // pass it along. Only the kind of exception is laid down, with no message text.
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused("100 doubles", kit::ArrayKind::Doubles, 100, 100,
                                                  kit::SetValuesRow::InvalidUse, nullptr, Ones));
    par->close();
}

void ElementDataViewTest::testSetIntValues()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    // 100 entries do not fit the 81 tuples either. That the message speaks of the cast shows that
    // the kind is checked first.
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused("100 ints, judged by kind before size", kit::ArrayKind::Ints, 100,
                                                  100, kit::SetValuesRow::InvalidUse,
                                                  "P: Cannot cast from 'int' to 'string element'.", Ones));
    par->close();
}

void ElementDataViewTest::testSetCharValues()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    MockBaseData* mock = &kit::mockOf(*this, "P");
    kit::SetValuesRow row = kit::SetValuesRow::accepted("81 labels", kit::ArrayKind::Texts, DomainSize, 1);
    kit::setValuesCase(par, mock, row);
    row.what = "entry 3 null";
    row.nullAt = 3;
    kit::setValuesCase(par, mock, row);
    row.what = "entry 4 empty";
    // The row is changed, not rebuilt, so entry 3 is still null in this run: null and empty labels
    // are tried side by side.
    row.emptyAt = 4;
    kit::setValuesCase(par, mock, row);
    par->close();
}

void ElementDataViewTest::testSetStringValues()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    MockBaseData* mock = &kit::mockOf(*this, "P");
    kit::SetValuesRow row = kit::SetValuesRow::accepted("81 labels", kit::ArrayKind::Strings, DomainSize, 1);
    kit::setValuesCase(par, mock, row);
    row.what = "entry 3 empty";
    // A std::string cannot be null, so the empty string is the only special entry here, while
    // testSetCharValues also tries a null pointer.
    row.emptyAt = 3;
    kit::setValuesCase(par, mock, row);
    varnu::ISetData* t0 = m_Session->openSet("T0");
    CPPUNIT_ASSERT(t0);
    t0->add("one");
    // "one" was in the set before, so this leaves a delete pending in a domain set of "P". If the
    // domain shrank by it, the array of 81 entries would no longer fit.
    t0->remove("one");
    // The pending delete is flushed first; the mock keeps the element, so
    // the domain still holds 81 tuples.
    row.what = "after a pending delete";
    kit::setValuesCase(par, mock, row);
    par->close();
}

void ElementDataViewTest::testSetCharValuesNotInRoot()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    // The array has the right size and the right kind, which leaves the unknown label as the only
    // cause. That is a RuntimeException, whereas a wrong kind of value is an InvalidUseException.
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused("81 labels xyz", kit::ArrayKind::Texts, DomainSize, DomainSize,
                                                  kit::SetValuesRow::Runtime,
                                                  "P: The label 'xyz' is not part of the range T2.", 0, "xyz"));
    par->close();
}

void ElementDataViewTest::testSetStringValuesNotInRoot()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    // The std::string array has to fail with the same exception and text as the char pointers in
    // testSetCharValuesNotInRoot.
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused("81 labels xyz", kit::ArrayKind::Strings, DomainSize, DomainSize,
                                                  kit::SetValuesRow::Runtime,
                                                  "P: The label 'xyz' is not part of the range T2.", 0, "xyz"));
    par->close();
}

void ElementDataViewTest::testSetIntValuesNotInSet()
{
    varnu::IMultiDimData* par = openEmptyPar(*this, "SubInt");
    std::vector<int> values(DomainSize, 0);
    // Entry 0 is a valid member of "SubInt", the other 80 are 0 and are not. The message has to
    // name the 0, so the check must look beyond the first entry.
    values[0] = 2;
    kit::Throw<varnu::RuntimeException>::expectFailure(
        *this, [&] { par->setValues(values.data(), DomainSize); },
        kit::failure(1, "Par: The label 0 is not part of the range SubInt."));
    par->close();
}

void ElementDataViewTest::testSetCharValuesIntRange()
{
    varnu::IMultiDimData* par = openEmptyPar(*this, "Integers");
    // The size matches the domain, so only the kind can be at fault. The labels are never looked
    // up: the expected message speaks of the cast and not of "en".
    kit::setValuesCase(par, nullptr,
                       kit::SetValuesRow::refused("81 labels", kit::ArrayKind::Texts, DomainSize, DomainSize,
                                                  kit::SetValuesRow::InvalidUse,
                                                  "Par: Cannot cast from 'const char*' to 'integer element'.", 0,
                                                  "en"));
    par->close();
}

void ElementDataViewTest::testSetIntValuesIntRange()
{
    varnu::IMultiDimData* par = openEmptyPar(*this, "Integers");
    // Ones is 16843009, well inside the bounds tried in checkOutOfRange, so the whole array is
    // accepted although "Par" starts out empty.
    kit::setValuesCase(par, &kit::mockOf(*this, "Par"),
                       kit::SetValuesRow::accepted("81 ints", kit::ArrayKind::Ints, DomainSize, 1, Ones));
    par->close();
}

void ElementDataViewTest::testIntElementView()
{
    MultiDimAdmin* par = setUpInt2D(false);
    CPPUNIT_ASSERT(par);
    // The order of the texts matters. The last one names 'const char*' and not 'std::string', so C
    // strings and string objects are told apart in the message.
    const char* const refusals[3] = {"P: Cannot cast from 'std::string' to 'integer element'.",
                                     "P: Cannot cast from 'std::string' to 'integer element'.",
                                     "P: Cannot cast from 'const char*' to 'integer element'."};
    kit::elementViewKinds(par, kit::ArrayKind::Ints, kit::ArrayKind::Strings, refusals);
}

void ElementDataViewTest::testStringElementView()
{
    MultiDimAdmin* par = setUp2D(false);
    CPPUNIT_ASSERT(par);
    // All three texts are alike, because int is the only foreign type for a string range; the
    // integer range above has two.
    const char* const refusals[3] = {"P: Cannot cast from 'int' to 'string element'.",
                                     "P: Cannot cast from 'int' to 'string element'.",
                                     "P: Cannot cast from 'int' to 'string element'."};
    kit::elementViewKinds(par, kit::ArrayKind::Strings, kit::ArrayKind::Ints, refusals);
}

} // namespace duzo4rar
