#ifndef DUZO4RAR_DATAVIEWKIT_H
#define DUZO4RAR_DATAVIEWKIT_H

// The scenario kit of the data-view fixtures (double, element, integer and
// string values): the scenarios those fixtures share, written once as free
// templates over a value kind, so that each registered test stays a
// one-line method.
//
// A value kind is a traits row:
//   Value, BufferType            what a read gives, and the class of the
//                                main view's write buffer
//   valueType, dimension,        what the standard identifier "P" reports
//   cardinality
//   makeMock(fixture, readOnly)  the kind's standard mock "P" over "T0",
//                                "T1" (and "T2" for doubles), not yet added
//   open(fixture, readOnly)      the kind's standard world and "P" opened on
//                                it (the fixtures' own set-ups call it)
//   makeInitMock(fixture)        the unregistered mock whose failing
//                                initialisation testErrorInit drives
//   makeEmptyMock(fixture, name) an empty, writable mock of the kind over
//                                the standard domain sets
//   read, write                  by tuple object; write buffers one entry;
//                                read expects a value (readIgnoringAnswer
//                                makes a read whose answer does not count)
//   wrongRead, wrongReadText     the read of another value kind that the
//                                Find family makes, and its message (null:
//                                not checked)
//   expectValue(what, e, a)      the comparison of two read values
//   read, write (varnu::Tuple),  (integer and string kinds) a read and a
//   insertAdding                 write by a tuple of labels, and an insert
//                                that adds missing labels to the domain sets
//   bufferExpression             how the fixture names the main view's
//                                buffer in its checks
//
// The scenarios:
//   ErrorFamily, errorCase<Kind, Policy>
//                                the fifteen-test error block: five rows,
//                                one runner over the policies of FixtureKit;
//                                VARNU_DATAVIEW_ERROR_BLOCK_SUITE registers
//                                it, VARNU_DATAVIEW_ERROR_BLOCK_METHODS(Kind)
//                                defines its methods (or, for a fixture
//                                whose block logs, ..._DECLARATIONS and
//                                ..._TRACED_DEFINITIONS)
//   errorInit<Kind>              a failed initialisation of an identifier
//                                object made directly
//   hostError, construction, getIterator, getCard, find, tupleValidCompatible,
//   flushIB, setUpFlushAllError, closeFlushAllErrorFind, readOnly
//                                the shared bodies of the tests of the same
//                                names
//   errorFind, convenient, createTuple, writeByNumbers, insertNewLabels
//                                the shared bodies of the integer and
//                                string fixtures' tests of those names
//   SetValuesRow, setValuesCase, wholeArray, refusedOn2D
//                                whole-array writes: an array kind and
//                                count, refused with its class and text, or
//                                accepted with the flushes it costs
//   elementViewKinds             which array kinds an element identifier and
//                                its filtered views accept
//
// Threads: the test's thread only, as the fixtures. Every identifier, tuple
// and element made here is left to the session's close unless a scenario
// says it closes it. Nothing here closes the fixture's gate.

#include "data/Buffer.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimView.h"
#include "selftest/FixtureKit.h"
#include "session/InternalException.h"
#include "session/RemoteDataType.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/ElNr.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "testhost/AssertEquals.h"
#include "testhost/BaseSetTestAccess.h"
#include "testhost/DataTestAccess.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"
#include "testhost/MockValueType.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"
#include "Varnu.h"

#include <cppunit/TestAssert.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace duzo4rar {
namespace kit {

// --- tuples, views and mocks -------------------------------------------------------

// A varnu::Tuple of labels, position by position.
inline varnu::Tuple labelTuple(const std::vector<const char*>& labels)
{
    varnu::Tuple tuple;
    for (const char* label : labels)
        tuple.add(label);
    return tuple;
}

// The library's tuple behind a public one; the test fails when it is none.
inline Tuple& clientTuple(varnu::ITuple* tuple)
{
    Tuple* t = dynamic_cast<Tuple*>(tuple);
    CPPUNIT_ASSERT_MESSAGE("not a tuple of the library", t);
    return *t;
}

// Positions 0, 1, ... take the element numbers directly: no check, no
// label lookup.
inline void setNumbers(varnu::ITuple* tuple, const std::vector<ElNr>& numbers)
{
    int index = 0;
    for (ElNr n : numbers)
        clientTuple(tuple).internalGetElement(index++)->setElementNr(n);
}

// Positions 0, 1, ... take the labels through the public setter.
inline void setLabels(varnu::ITuple* tuple, const std::vector<const char*>& labels)
{
    int index = 0;
    for (const char* label : labels)
        tuple->getElement(index++)->setLabel(label);
}

inline MultiDimAdmin& adminOf(varnu::IMultiDimData* data)
{
    MultiDimAdmin* admin = dynamic_cast<MultiDimAdmin*>(data);
    CPPUNIT_ASSERT_MESSAGE("not a multi-dimensional identifier of the library", admin);
    return *admin;
}

// The identifier's main view (m_Main), and its write buffer (null before
// the first buffered write).
inline MultiDimView& mainView(varnu::IMultiDimData* data)
{
    MultiDimView* view = MultiDimAdminTestAccess::main(adminOf(data));
    CPPUNIT_ASSERT_MESSAGE("the identifier has no main view", view);
    return *view;
}

inline BufferBase* mainBuffer(varnu::IMultiDimData* data)
{
    return MultiDimViewTestAccess::buffer(mainView(data));
}

// The data mock of that name; the test fails when there is none.
inline MockBaseData& mockOf(UnitBaseTest& fixture, const char* name)
{
    MockBaseData* mock = fixture.m_MockSession->getMockData(name);
    CPPUNIT_ASSERT_MESSAGE(std::string("no data mock ") + name, mock);
    return *mock;
}

// The mock joins the mock session behind the fixture gate.
inline MockBaseData* addWithGate(UnitBaseTest& fixture, MockBaseData* mock)
{
    fixture.m_MockSession->addData(mock, &fixture.m_RunState);
    return mock;
}

// openMultiDim of the name, which must answer an identifier ("Expression:
// par").
inline varnu::IMultiDimData* openChecked(UnitBaseTest& fixture, const char* name)
{
    varnu::IMultiDimData* par = fixture.m_Session->openMultiDim(name);
    VARNU_CHECK(par != nullptr, "par");
    return par;
}

// The pending inserts of the set of that name: of new (temporarily
// numbered) elements, and of elements with real numbers.
inline unsigned long temporaryInserts(UnitBaseTest& fixture, const char* set)
{
    BaseSet* s = fixture.getBaseSet(set);
    CPPUNIT_ASSERT_MESSAGE(set, s);
    return static_cast<unsigned long>(BaseSetTestAccess::temporaryCount(*s));
}

inline unsigned long realInserts(UnitBaseTest& fixture, const char* set)
{
    BaseSet* s = fixture.getBaseSet(set);
    CPPUNIT_ASSERT_MESSAGE(set, s);
    return static_cast<unsigned long>(BaseSetTestAccess::realCount(*s));
}

// The main view holds a buffered write, of the kind's buffer class, whose
// arrays are filled; bufferExpression names the fixture's own check.
template <class Kind>
void expectBufferedWrite(varnu::IMultiDimData* data, const char* bufferExpression)
{
    BufferBase* buffer = mainBuffer(data);
    VARNU_CHECK(buffer != nullptr, bufferExpression);
    const typename Kind::BufferType* buf = dynamic_cast<const typename Kind::BufferType*>(buffer);
    VARNU_CHECK(buf != nullptr, "buf");
    VARNU_CHECK(BufferTestAccess::elementNumbers(*buf).size() > 0, "buf->m_ElementNumbers.size() > 0");
    VARNU_CHECK(BufferTestAccess::valueArray(*buf).size() > 0, "buf->m_Values.size()>0");
}

// The tuples waiting in the main view's buffer: the numbers written divided
// by the identifier's dimension; 0 without a buffer.
inline int tuplesInBuffer(varnu::IMultiDimData* data)
{
    const BufferBase* buffer = mainBuffer(data);
    return buffer ? BufferTestAccess::usedNumbers(*buffer) / data->getDimension() : 0;
}

// --- the value kinds -----------------------------------------------------------------

// Double values (host type 35): "P" of the standard three-dimensional world,
// 90 tuples over "T0", "T1", "T2".
struct DoubleKind {
    typedef double Value;
    typedef Buffer<double> BufferType;
    static constexpr varnu::ValueType valueType = varnu::ValueType_Double;
    static constexpr int dimension = 3;
    static constexpr int cardinality = 90;

    static MockBaseData* makeMock(UnitBaseTest& f, bool readOnly) { return f.getMockData3D("P", readOnly); }
    static varnu::IMultiDimData* open(UnitBaseTest& f, bool readOnly)
    {
        f.initDomainSets3D();
        addWithGate(f, makeMock(f, readOnly));
        return f.m_Session->openMultiDim("P");
    }
    static MockBaseData* makeInitMock(UnitBaseTest& f) { return f.getMockData3D("P", false); }
    static MockBaseData* makeEmptyMock(UnitBaseTest& f, const char* name)
    {
        return new MockData<3>(RemoteDoubleMultiDim, f.m_MockSession.get(), name, false, MockDouble);
    }
    static Value read(varnu::IMultiDimData* data, const varnu::ITuple* tuple) { return data->getDouble(tuple); }
    static void write(varnu::IMultiDimData* data, const varnu::ITuple* tuple, Value value)
    {
        data->setValue(tuple, value);
    }
    static void wrongRead(varnu::IMultiDimData* data, const varnu::ITuple* tuple) { data->getString(tuple); }
    static const char* wrongReadText() { return "P: Cannot cast from 'double' to 'const char*'."; }
    static void expectValue(const std::string& what, Value expected, Value actual)
    {
        CPPUNIT_ASSERT_DOUBLES_EQUAL_MESSAGE(what, expected, actual, 0.01);
    }
    static const char* bufferExpression() { return "impl->m_Main->m_Buffer"; }
};

// Element values (host type 36) over the range "T2": "P" of the standard
// two-dimensional world, 42 tuples over "T0", "T1". A value is the element
// number of the range's element; 0 is the empty element.
struct ElementKind {
    typedef ElNr Value;
    typedef Buffer<int> BufferType;
    static constexpr varnu::ValueType valueType = varnu::ValueType_Element;
    static constexpr int dimension = 2;
    static constexpr int cardinality = 42;

    static MockBaseData* makeMock(UnitBaseTest& f, bool readOnly)
    {
        return f.getMockElementData2D("P", readOnly, "T2");
    }
    static varnu::IMultiDimData* open(UnitBaseTest& f, bool readOnly)
    {
        f.initDomainSets3D();
        addWithGate(f, makeMock(f, readOnly));
        return dynamic_cast<varnu::IMultiDimData*>(f.m_Session->openData("P"));
    }
    static MockBaseData* makeInitMock(UnitBaseTest& f) { return f.getMockElementData2D("P", false, "T2"); }
    static MockBaseData* makeEmptyMock(UnitBaseTest& f, const char* name)
    {
        return new MockData<2>(RemoteElementMultiDim, f.m_MockSession.get(), name, false, MockElement, "T2");
    }
    // The element number of the answer; 0 for the empty element, and
    // NoElementNr for no answer (the neutral value of a failed read).
    static Value read(varnu::IMultiDimData* data, const varnu::ITuple* tuple)
    {
        const varnu::IElement* value = data->getElement(tuple);
        if (!value)
            return NoElementNr;
        return value->isEmpty() ? 0 : elementOf(value).getElementNr();
    }
    // Through a new element value of the range holding the number, left to
    // the session.
    static void write(varnu::IMultiDimData* data, const varnu::ITuple* tuple, Value value)
    {
        varnu::IElement* element = data->createElementValue();
        elementOf(element).setElementNr(value);
        data->setValue(tuple, element);
    }
    static void wrongRead(varnu::IMultiDimData* data, const varnu::ITuple* tuple) { data->getDouble(tuple); }
    static const char* wrongReadText() { return nullptr; }
    static void expectValue(const std::string& what, Value expected, Value actual)
    {
        VARNU_ASSERT_EQUAL_MESSAGE(what, expected, actual);
    }
    static const char* bufferExpression() { return "par->m_Main->m_Buffer"; }
};

// Integer values (host type 34): "P" of the standard two-dimensional world,
// 42 tuples over "T0", "T1".
struct IntKind {
    typedef int Value;
    typedef Buffer<int> BufferType;
    static constexpr varnu::ValueType valueType = varnu::ValueType_Int;
    static constexpr int dimension = 2;
    static constexpr int cardinality = 42;

    static MockBaseData* makeMock(UnitBaseTest& f, bool readOnly) { return f.getMockIntData2D("P", readOnly); }
    static varnu::IMultiDimData* open(UnitBaseTest& f, bool readOnly)
    {
        f.initDomainSets3D();
        addWithGate(f, makeMock(f, readOnly));
        return f.m_Session->openMultiDim("P");
    }
    static MockBaseData* makeInitMock(UnitBaseTest& f) { return f.getMockIntData2D("P", false); }
    static MockBaseData* makeEmptyMock(UnitBaseTest& f, const char* name)
    {
        return new MockData<2>(RemoteIntMultiDim, f.m_MockSession.get(), name, false, MockInt);
    }
    static Value read(varnu::IMultiDimData* data, const varnu::ITuple* tuple) { return data->getInt(tuple); }
    static Value read(varnu::IMultiDimData* data, const varnu::Tuple& tuple) { return data->getInt(tuple); }
    static void write(varnu::IMultiDimData* data, const varnu::Tuple& tuple, Value value)
    {
        data->setValue(tuple, value);
    }
    static void insertAdding(varnu::IMultiDimData* data, const varnu::Tuple& tuple, Value value)
    {
        data->insert(tuple, value, true);
    }
    static void write(varnu::IMultiDimData* data, const varnu::ITuple* tuple, Value value)
    {
        data->setValue(tuple, value);
    }
    static void wrongRead(varnu::IMultiDimData* data, const varnu::ITuple* tuple) { data->getString(tuple); }
    static const char* wrongReadText() { return "P: Cannot cast from 'int' to 'const char*'."; }
    static void expectValue(const std::string& what, Value expected, Value actual)
    {
        VARNU_ASSERT_EQUAL_MESSAGE(what, expected, actual);
    }
    static const char* bufferExpression() { return "par->m_Main->m_Buffer"; }
};

// Text values (host type 37): "P" of the standard two-dimensional world,
// 42 tuples over "T0", "T1". Its failing initialisation is that of the
// three-dimensional double mock.
struct StringKind {
    typedef std::string Value;
    typedef Buffer<std::string> BufferType;
    static constexpr varnu::ValueType valueType = varnu::ValueType_String;
    static constexpr int dimension = 2;
    static constexpr int cardinality = 42;

    static MockBaseData* makeMock(UnitBaseTest& f, bool readOnly) { return f.getMockStringData2D("P", readOnly); }
    static varnu::IMultiDimData* open(UnitBaseTest& f, bool readOnly)
    {
        f.initDomainSets3D();
        addWithGate(f, makeMock(f, readOnly));
        return f.m_Session->openMultiDim("P");
    }
    static MockBaseData* makeInitMock(UnitBaseTest& f) { return f.getMockData3D("P", false); }
    static MockBaseData* makeEmptyMock(UnitBaseTest& f, const char* name)
    {
        return new MockData<2>(RemoteStringMultiDim, f.m_MockSession.get(), name, false, MockString);
    }
    // A read that expects a value: a tuple without one reads as the empty
    // text, and a null answer (the neutral value of a failed read) fails the
    // test.
    static Value read(varnu::IMultiDimData* data, const varnu::ITuple* tuple)
    {
        return valueOf(data->getString(tuple));
    }
    static Value read(varnu::IMultiDimData* data, const varnu::Tuple& tuple)
    {
        return valueOf(data->getString(tuple));
    }
    static Value valueOf(const char* text)
    {
        CPPUNIT_ASSERT_MESSAGE("getString answered null where a text was due", text);
        return text;
    }
    static void write(varnu::IMultiDimData* data, const varnu::Tuple& tuple, const Value& value)
    {
        data->setValue(tuple, value.c_str());
    }
    static void insertAdding(varnu::IMultiDimData* data, const varnu::Tuple& tuple, const Value& value)
    {
        data->insert(tuple, value.c_str(), true);
    }
    static void write(varnu::IMultiDimData* data, const varnu::ITuple* tuple, const Value& value)
    {
        data->setValue(tuple, value.c_str());
    }
    static void wrongRead(varnu::IMultiDimData* data, const varnu::ITuple* tuple) { data->getInt(tuple); }
    static const char* wrongReadText() { return "P: Cannot cast from 'string' to 'int'."; }
    static void expectValue(const std::string& what, const Value& expected, const Value& actual)
    {
        VARNU_ASSERT_EQUAL_MESSAGE(what, expected, actual);
    }
    static const char* bufferExpression() { return "par->m_Main->m_Buffer"; }
};

// A read whose answer is not examined (a read-only probe, a read that must
// fail): any answer passes, the neutral null of a failed text read included.
template <class Kind>
void readIgnoringAnswer(varnu::IMultiDimData* data, const varnu::ITuple* tuple)
{
    Kind::read(data, tuple);
}

template <>
inline void readIgnoringAnswer<StringKind>(varnu::IMultiDimData* data, const varnu::ITuple* tuple)
{
    data->getString(tuple);
}

// --- the fifteen-test error block ----------------------------------------------------

// The five failing operations, each run under the three policies.
enum class ErrorFamily { Find, Empty, Card, Iterator, Init };

// One row: the world the operation fails in, the operation, the class that
// leaves it under the default call-back, and the text of its one message
// (null: not checked).
struct ErrorRow {
    const char* what;
    std::function<varnu::IMultiDimData*(UnitBaseTest&)> world;
    std::function<void(UnitBaseTest&, varnu::IMultiDimData*)> operation;
    bool invalidUse;
    const char* text;
};

// The identifier's failing initialisation under openData: the world of the
// double identifier "P" with the default error in its mock, for every kind.
inline varnu::IMultiDimData* failingInitWorld(UnitBaseTest& f)
{
    f.initDomainSets3D();
    injectDefaultError(*addWithGate(f, f.getMockData3D("P", false)));
    return nullptr;
}

template <class Kind>
ErrorRow errorRow(ErrorFamily family)
{
    const auto writable = [](UnitBaseTest& f) { return Kind::open(f, false); };
    const auto readOnly = [](UnitBaseTest& f) { return Kind::open(f, true); };
    const auto readOnlyFailing = [](UnitBaseTest& f) {
        varnu::IMultiDimData* data = Kind::open(f, true);
        injectDefaultError(mockOf(f, "P"));
        return data;
    };
    const ErrorRow rows[] = {
        {"Find", writable,
         [](UnitBaseTest&, varnu::IMultiDimData* data) { Kind::wrongRead(data, data->createTuple()); }, true,
         Kind::wrongReadText()},
        {"Empty", readOnly, [](UnitBaseTest&, varnu::IMultiDimData* data) { data->empty(); }, true,
         "P: Write attempt on read only data."},
        {"Card", readOnlyFailing, [](UnitBaseTest&, varnu::IMultiDimData* data) { data->getCardinality(); }, false,
         "P: muhahahahahaha"},
        {"Iterator", readOnly, [](UnitBaseTest&, varnu::IMultiDimData* data) { data->createIterator(-10); }, true,
         "P: TuplesAhead must be a positive number."},
        {"Init", failingInitWorld, [](UnitBaseTest& f, varnu::IMultiDimData*) { f.m_Session->openData("P"); },
         false, "P: muhahahahahaha"},
    };
    return rows[static_cast<int>(family)];
}

// The policy with the class the default call-back must raise: Throw<E0>
// becomes Throw<E>; the collecting policies stay as they are.
template <class Policy, class E>
struct RaisingClass {
    typedef Policy type;
};
template <class E0, class E>
struct RaisingClass<Throw<E0>, E> {
    typedef Throw<E> type;
};

template <class Policy>
void runErrorRow(UnitBaseTest& f, const ErrorRow& row)
{
    varnu::IMultiDimData* data = nullptr;
    Expected expected = failure(1, row.text);
    expected.noThrowText = "expected throw";
    runUnderPolicy<Policy>(
        f, InstallAt::BeforeWorld, [&] { data = row.world(f); }, [&] { row.operation(f, data); }, expected);
}

// One test of the block: Policy is kit::Close, kit::Ignore or kit::Throw<>.
// The policy is installed before the world; exactly one message (or the
// row's exception class) with the row's text. Nothing is closed.
template <class Kind, class Policy>
void errorCase(UnitBaseTest& f, ErrorFamily family)
{
    const ErrorRow row = errorRow<Kind>(family);
    if (row.invalidUse)
        runErrorRow<typename RaisingClass<Policy, varnu::InvalidUseException>::type>(f, row);
    else
        runErrorRow<typename RaisingClass<Policy, varnu::Exception>::type>(f, row);
}

// The fifteen registered tests of the block, in their registration order,
// for the suite of a data-view fixture, and the one-line methods behind them
// over the fixture's value kind.
#define VARNU_DATAVIEW_ERROR_BLOCK_SUITE()   \
    VARNU_SELFTEST(testCloseErrorFind);     \
    VARNU_SELFTEST(testThrowErrorFind);     \
    VARNU_SELFTEST(testIgnoreErrorFind);    \
    VARNU_SELFTEST(testCloseErrorEmpty);    \
    VARNU_SELFTEST(testThrowErrorEmpty);    \
    VARNU_SELFTEST(testIgnoreErrorEmpty);   \
    VARNU_SELFTEST(testCloseErrorCard);     \
    VARNU_SELFTEST(testThrowErrorCard);     \
    VARNU_SELFTEST(testIgnoreErrorCard);    \
    VARNU_SELFTEST(testCloseErrorIterator); \
    VARNU_SELFTEST(testThrowErrorIterator); \
    VARNU_SELFTEST(testIgnoreErrorIterator); \
    VARNU_SELFTEST(testCloseErrorInit);     \
    VARNU_SELFTEST(testThrowErrorInit);     \
    VARNU_SELFTEST(testIgnoreErrorInit)

// The fifteen tests as rows (fixture, kind, name, policy, family), each
// handed to X.
#define VARNU_DATAVIEW_ERROR_BLOCK_ROWS(X, Fixture, Kind)          \
    X(Fixture, Kind, testCloseErrorFind, Close, Find)              \
    X(Fixture, Kind, testThrowErrorFind, Throw<>, Find)            \
    X(Fixture, Kind, testIgnoreErrorFind, Ignore, Find)            \
    X(Fixture, Kind, testCloseErrorEmpty, Close, Empty)            \
    X(Fixture, Kind, testThrowErrorEmpty, Throw<>, Empty)          \
    X(Fixture, Kind, testIgnoreErrorEmpty, Ignore, Empty)          \
    X(Fixture, Kind, testCloseErrorCard, Close, Card)              \
    X(Fixture, Kind, testThrowErrorCard, Throw<>, Card)            \
    X(Fixture, Kind, testIgnoreErrorCard, Ignore, Card)            \
    X(Fixture, Kind, testCloseErrorIterator, Close, Iterator)      \
    X(Fixture, Kind, testThrowErrorIterator, Throw<>, Iterator)    \
    X(Fixture, Kind, testIgnoreErrorIterator, Ignore, Iterator)    \
    X(Fixture, Kind, testCloseErrorInit, Close, Init)              \
    X(Fixture, Kind, testThrowErrorInit, Throw<>, Init)            \
    X(Fixture, Kind, testIgnoreErrorInit, Ignore, Init)

#define VARNU_DATAVIEW_ERROR_CASE_INLINE(Fixture, Kind, name, Policy, family) \
    void name() { ::duzo4rar::kit::errorCase<Kind, ::duzo4rar::kit::Policy>(*this, ::duzo4rar::kit::ErrorFamily::family); }
#define VARNU_DATAVIEW_ERROR_CASE_DECLARATION(Fixture, Kind, name, Policy, family) void name();
#define VARNU_DATAVIEW_ERROR_CASE_TRACED(Fixture, Kind, name, Policy, family)                            \
    void Fixture::name()                                                                                  \
    {                                                                                                     \
        LOG4CXX_TRACE(logger, #name);                                                                     \
        ::duzo4rar::kit::errorCase<Kind, ::duzo4rar::kit::Policy>(*this, ::duzo4rar::kit::ErrorFamily::family); \
    }

// The block's methods, defined in the fixture's class: they log nothing.
#define VARNU_DATAVIEW_ERROR_BLOCK_METHODS(Kind) \
    VARNU_DATAVIEW_ERROR_BLOCK_ROWS(VARNU_DATAVIEW_ERROR_CASE_INLINE, , Kind)
// For a fixture whose block tests first log their own name at TRACE: the
// declarations in its class, and the definitions in its source file, where
// `logger` is the file's logger.
#define VARNU_DATAVIEW_ERROR_BLOCK_DECLARATIONS() \
    VARNU_DATAVIEW_ERROR_BLOCK_ROWS(VARNU_DATAVIEW_ERROR_CASE_DECLARATION, , )
#define VARNU_DATAVIEW_ERROR_BLOCK_TRACED_DEFINITIONS(Fixture, Kind) \
    VARNU_DATAVIEW_ERROR_BLOCK_ROWS(VARNU_DATAVIEW_ERROR_CASE_TRACED, Fixture, Kind)

// An identifier object made directly over the kind's mock with the default
// error: its init() lets the library's InternalException out, and disposes
// of the object itself, so nothing touches it afterwards.
template <class Kind>
void errorInit(UnitBaseTest& f)
{
    f.initElementSpace3D(10);
    MockBaseData* mock = addWithGate(f, Kind::makeInitMock(f));
    injectDefaultError(*mock);
    MultiDimAdmin* data = new MultiDimAdmin(mock, f.m_Session, "P", Kind::valueType);
    try {
        data->init();
    } catch (const InternalException&) {
        return;
    }
    CPPUNIT_FAIL("Expected an InternalException");
}

// --- the shared bodies ---------------------------------------------------------------

// "P" writable with the default error in its mock: op must raise an
// exception of the varnu::Exception family; the error is cleared and "P"
// closed.
template <class Kind>
void hostError(UnitBaseTest& f, const std::function<void(varnu::IMultiDimData*)>& op)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    MockBaseData& mock = mockOf(f, "P");
    injectDefaultError(mock);
    expectThrow<varnu::Exception>([&] { op(data); }, "expected a throw because of the error.");
    clearError(mock);
    data->close();
}


template <class Kind>
void construction(UnitBaseTest& f)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    VARNU_ASSERT_EQUAL(Kind::dimension, data->getDimension());
    VARNU_ASSERT_EQUAL(varnu::DataType_MultiDim, data->getType());
    VARNU_ASSERT_EQUAL(Kind::valueType, data->getValueType());
    data->close();
}

// An iterator made and closed at once; a second one exists and stands on a
// first tuple after reset.
template <class Kind>
void getIterator(UnitBaseTest& f)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    varnu::IIterator* first = data->createIterator(100);
    VARNU_CHECK(first != nullptr, "it");
    first->close();
    varnu::IIterator* it = data->createIterator(50);
    VARNU_CHECK(it != nullptr, "it");
    it->reset();
    const bool b = it->next();
    VARNU_CHECK(b, "b");
    data->close();
}

template <class Kind>
void getCard(UnitBaseTest& f)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    VARNU_ASSERT_EQUAL(Kind::cardinality, data->getCardinality());
    data->close();
}

// A read of one tuple, given by element numbers or (numbers empty) labels.
template <class Kind>
struct FindRow {
    const char* what;
    std::vector<ElNr> numbers;
    std::vector<const char*> labels;
    typename Kind::Value expected;
};

// Each row read in turn through one tuple of "P"; "P" closed.
template <class Kind>
void find(UnitBaseTest& f, const std::vector<FindRow<Kind> >& rows)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    varnu::ITuple* tuple = data->createTuple();
    for (const FindRow<Kind>& row : rows) {
        if (!row.numbers.empty())
            setNumbers(tuple, row.numbers);
        else
            setLabels(tuple, row.labels);
        Kind::expectValue(row.what, row.expected, Kind::read(data, tuple));
    }
    data->close();
}

// A tuple over sets of the sparse world: whether it is compatible with "P"
// and, with labels given, whether it is valid once it holds them.
struct DomainRow {
    const char* what;
    std::vector<const char*> sets;
    bool compatible;
    std::vector<const char*> labels;
    bool valid;
};

// On the sparse world: a fresh tuple of "P" is compatible; afterFresh(f,
// data, tuple) runs the kind's own steps on it; with invalidNumbers it is
// not valid; then each row's tuple; "P" closed.
template <class Kind>
void tupleValidCompatible(UnitBaseTest& f, const std::vector<ElNr>& invalidNumbers,
                          const std::vector<DomainRow>& rows,
                          const std::function<void(varnu::IMultiDimData*, varnu::ITuple*)>& afterFresh)
{
    f.initSparse3D();
    addWithGate(f, Kind::makeMock(f, false));
    varnu::IMultiDimData* data = openChecked(f, "P");
    varnu::ITuple* tuple = data->createTuple();
    CPPUNIT_ASSERT_MESSAGE("a fresh tuple", data->tupleCompatible(tuple));
    afterFresh(data, tuple);
    setNumbers(tuple, invalidNumbers);
    CPPUNIT_ASSERT_MESSAGE("a number outside its domain set", !data->tupleValid(tuple));
    tuple->close();
    for (const DomainRow& row : rows) {
        std::vector<Common::SmartPtr<BaseSet> > domain;
        for (const char* name : row.sets) {
            BaseSet* set = f.getBaseSet(name);
            CPPUNIT_ASSERT_MESSAGE(name, set);
            domain.push_back(Common::SmartPtr<BaseSet>(set));
        }
        Tuple* t = new Tuple(static_cast<int>(row.sets.size()), domain);
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.compatible, data->tupleCompatible(t));
        if (!row.labels.empty()) {
            for (size_t i = 0; i < row.labels.size(); ++i)
                t->getElement(static_cast<int>(i))->setLabel(row.labels[i]);
            VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.valid, data->tupleValid(t));
        }
        t->close();
    }
    data->close();
}

// On the standard world, an empty N-dimensional mock of the kind, opened:
// for every combination of the ordinals 1 to 9, value(k, ordinals) is
// written (k counts from 1); flush() answers true once per round of the
// first position when flushEachRound, else once at the end. Each flush()
// reaches the mock as one flush call (the writes between may set off
// background flushes of their own).
template <class Kind, int N>
void flushIB(UnitBaseTest& f, const char* name, bool flushEachRound,
             const std::function<void(varnu::IMultiDimData*, varnu::ITuple*, int, const int*)>& write)
{
    f.initDomainSets3D();
    MockBaseData* mock = addWithGate(f, Kind::makeEmptyMock(f, name));
    varnu::IMultiDimData* par = openChecked(f, name);
    varnu::ITuple* tuple = par->createTuple();
    int ordinals[N] = {};
    int written = 0;
    int flushes = 0;
    int combinations = 1;
    for (int i = 0; i < N; ++i)
        combinations *= 9;
    for (int k = 0; k < combinations; ++k) {
        int rest = k;
        for (int i = N - 1; i >= 0; --i) {
            ordinals[i] = rest % 9 + 1;
            rest /= 9;
        }
        for (int i = 0; i < N; ++i)
            tuple->getElement(i)->setOrdinal(ordinals[i]);
        write(par, tuple, ++written, ordinals);
        const bool roundEnds = (k + 1) % (combinations / 9) == 0;
        if ((flushEachRound && roundEnds) || k + 1 == combinations) {
            const int before = mock->flushCount;
            VARNU_CHECK(par->flush(), "par->flush()");
            VARNU_ASSERT_EQUAL_MESSAGE("flush " + std::to_string(++flushes) + " sends once", before + 1,
                                       mock->flushCount);
        }
    }
}

// "P" writable, one pending write of value at the tuple of numbers in the
// main view, the default error in the mock of "P" and the closing
// call-back installed. The tuple is left open.
template <class Kind>
varnu::IMultiDimData* setUpFlushAllError(UnitBaseTest& f, const std::vector<ElNr>& numbers,
                                         const typename Kind::Value& value)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    varnu::ITuple* tuple = data->createTuple();
    setNumbers(tuple, numbers);
    Kind::write(data, tuple, value);
    VARNU_CHECK(mainBuffer(data) != nullptr, Kind::bufferExpression());
    injectDefaultError(mockOf(f, "P"));
    f.userCloseSessionOnError();
    return data;
}

// After setUp (one of the set-ups above), a read at the labels flushes the
// pending write first; the failed flush reaches the closing call-back
// once.
template <class Kind>
void closeFlushAllErrorFind(UnitBaseTest& f, varnu::IMultiDimData* data, const std::vector<const char*>& labels)
{
    varnu::ITuple* tuple = data->createTuple();
    setLabels(tuple, labels);
    readIgnoringAnswer<Kind>(data, tuple);
    expectMessages(f.m_MockCallBackSessionClose.m_messages, failure(1));
}

// The kind's own refused writes of the read-only scenario.
struct ReadOnlyWrites {
    // Refused under the default call-back; each must raise
    // varnu::InvalidUseException.
    std::vector<Step> refused;
    // An insert whose labels are new to the domain sets, refused before
    // any of them is added to "T0".
    std::function<void()> insertNewLabels;
    // Under the collecting call-back, each adds one message.
    std::vector<Step> collected;
    // Reads afterwards show that nothing changed.
    std::function<void()> after;
};

// "P" read-only (its tuple holds numbers): every read is silent; every
// write, insert and empty is refused without adding labels; under the
// collecting call-back each write adds one message; then writes.after.
template <class Kind>
void readOnly(UnitBaseTest& f, const std::vector<ElNr>& numbers,
              const std::function<ReadOnlyWrites(varnu::IMultiDimData*, varnu::ITuple*)>& writesOf)
{
    const char* const notWritable = "expected a throw because data is not writable";
    varnu::IMultiDimData* data = Kind::open(f, true);
    varnu::ITuple* tuple = data->createTuple();
    setNumbers(tuple, numbers);
    const ReadOnlyWrites writes = writesOf(data, tuple);
    const std::vector<Step> reads = {
        {"read", [&] { readIgnoringAnswer<Kind>(data, tuple); }},
        {"getCardinality", [&] { data->getCardinality(); }},
        {"getDimension", [&] { data->getDimension(); }},
        {"createIterator", [&] { data->createIterator(100); }},
        {"getName", [&] { data->getName(); }},
        {"getType", [&] { data->getType(); }},
        {"getValueType", [&] { data->getValueType(); }},
        {"tupleCompatible", [&] { data->tupleCompatible(tuple); }},
        {"tupleValid", [&] { data->tupleValid(tuple); }},
    };
    for (const Step& read : reads)
        read.run();
    VARNU_ASSERT_EQUAL(0UL, static_cast<unsigned long>(f.m_MockCB.m_messages.size()));
    for (const Step& write : writes.refused)
        expectThrow<varnu::InvalidUseException>(write.run, notWritable);
    VARNU_ASSERT_EQUAL_MESSAGE("amount of inserts on T0 before", 0UL, temporaryInserts(f, "T0"));
    f.setSessionMaxBufferSize(8192);
    expectThrow<varnu::InvalidUseException>(writes.insertNewLabels, notWritable);
    VARNU_ASSERT_EQUAL_MESSAGE("amount of inserts on T0 after", 0UL, temporaryInserts(f, "T0"));
    f.userIgnoreError();
    unsigned long count = 0;
    for (const Step& write : writes.collected) {
        write.run();
        VARNU_ASSERT_EQUAL_MESSAGE(write.what, ++count, static_cast<unsigned long>(f.m_MockCB.m_messages.size()));
        VARNU_ASSERT_EQUAL_MESSAGE(write.what, std::string("P: Write attempt on read only data."),
                                   f.m_MockCB.m_messages.back().text);
    }
    writes.after();
}

// --- bodies of the integer and string fixtures ----------------------------------------

// "P" writable, a tuple with the labels "two", "dos": each of wrongReadsOf's
// reads must raise varnu::InvalidUseException (its `what` is the failure
// text); then with the default error in the mock the kind's own read must
// raise varnu::Exception; "P" closed.
template <class Kind>
void errorFind(UnitBaseTest& f,
               const std::function<std::vector<Step>(varnu::IMultiDimData*, varnu::ITuple*)>& wrongReadsOf)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    varnu::ITuple* tuple = data->createTuple();
    setLabels(tuple, {"two", "dos"});
    for (const Step& read : wrongReadsOf(data, tuple))
        expectThrow<varnu::InvalidUseException>(read.run, read.what);
    injectDefaultError(mockOf(f, "P"));
    setLabels(tuple, {"two", "dos"});
    expectThrow<varnu::Exception>([&] { readIgnoringAnswer<Kind>(data, tuple); },
                                  "expected a throw because of the error.");
    data->close();
}

// "P" writable: each row read by a varnu::Tuple of its labels; then a write
// by a varnu::Tuple of the labels lands in the main view's buffer; "P"
// closed.
template <class Kind>
void convenient(UnitBaseTest& f, const std::vector<FindRow<Kind> >& reads, const std::vector<const char*>& labels,
                const typename Kind::Value& value)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    for (const FindRow<Kind>& row : reads)
        Kind::expectValue(row.what, row.expected, Kind::read(data, labelTuple(row.labels)));
    Kind::write(data, labelTuple(labels), value);
    expectBufferedWrite<Kind>(data, Kind::bufferExpression());
    data->close();
}

// A tuple of "P" has its dimension, and position i the main view's domain
// set i; tuple and "P" closed.
template <class Kind>
void createTuple(UnitBaseTest& f)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    const MultiDimView& main = mainView(data);
    varnu::ITuple* tuple = data->createTuple();
    VARNU_ASSERT_EQUAL(data->getDimension(), tuple->getDimension());
    for (int i = 0; i < Kind::dimension; ++i)
        VARNU_ASSERT_EQUAL_MESSAGE("domain set " + std::to_string(i), main.getDomainSets()[static_cast<size_t>(i)].get(),
                                   elementOf(tuple->getElement(i)).getSet());
    tuple->close();
    data->close();
}

// A write at a tuple of element numbers lands in the main view's buffer;
// tuple and "P" closed.
template <class Kind>
void writeByNumbers(UnitBaseTest& f, const std::vector<ElNr>& numbers, const typename Kind::Value& value)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    varnu::ITuple* tuple = data->createTuple();
    setNumbers(tuple, numbers);
    Kind::write(data, tuple, value);
    expectBufferedWrite<Kind>(data, Kind::bufferExpression());
    tuple->close();
    data->close();
}

// An insert at two labels new to "T0" and "T1" buffers the value and one
// new label in each set; the double insert is refused. "P" is left open.
template <class Kind>
void insertNewLabels(UnitBaseTest& f, const std::vector<const char*>& labels, const typename Kind::Value& value)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    f.setSessionMaxBufferSize(8192);
    Kind::insertAdding(data, labelTuple(labels), value);
    VARNU_CHECK(mainBuffer(data) != nullptr, Kind::bufferExpression());
    VARNU_ASSERT_EQUAL_MESSAGE("amount of inserts on T0", 1UL, temporaryInserts(f, "T0"));
    VARNU_ASSERT_EQUAL_MESSAGE("amount of inserts on T1", 1UL, temporaryInserts(f, "T1"));
    expectThrow<varnu::InvalidUseException>([&] { data->insert(labelTuple({"whats", "this?"}), 7.8); },
                                            "expected a throw because data is not double typed.");
}

// --- whole-array writes ----------------------------------------------------------------

enum class ArrayKind { Doubles, Ints, Texts, Strings };

// One whole-array write: an array of `size` values of the kind, every one
// `text` (Texts, Strings) or `number` (Doubles, Ints), with entry nullAt a
// null text and entry emptyAt the empty text (-1: none), passed with
// `count`. Refused: the class (InvalidUse or not: RuntimeException) and,
// where given, the text; accepted: the flushes the mock receives.
struct SetValuesRow {
    const char* what;
    ArrayKind kind;
    int size;
    int count;
    int number;
    const char* text;
    int nullAt;
    int emptyAt;
    enum Outcome { Accepted, InvalidUse, Runtime } outcome;
    const char* refusal;
    int flushes;

    static SetValuesRow accepted(const char* what, ArrayKind kind, int count, int flushes, int number = 1,
                                 const char* text = "en")
    {
        return {what, kind, count, count, number, text, -1, -1, Accepted, nullptr, flushes};
    }
    static SetValuesRow refused(const char* what, ArrayKind kind, int size, int count, Outcome outcome,
                                const char* refusal, int number = 1, const char* text = "en")
    {
        return {what, kind, size, count, number, text, -1, -1, outcome, refusal, 0};
    }
};

// Writes the row's array into target; a refusal must leave as the row
// says, an accepted write must have cost the row's flushes of mock (a flush
// is counted when it reaches the mock, on this thread).
inline void setValuesCase(varnu::IDataView* target, MockBaseData* mock, const SetValuesRow& row)
{
    std::vector<double> doubles(static_cast<size_t>(row.size), static_cast<double>(row.number));
    std::vector<int> ints(static_cast<size_t>(row.size), row.number);
    std::vector<const char*> texts(static_cast<size_t>(row.size), row.text);
    if (row.nullAt >= 0)
        texts[static_cast<size_t>(row.nullAt)] = nullptr;
    if (row.emptyAt >= 0)
        texts[static_cast<size_t>(row.emptyAt)] = "";
    std::vector<std::string> strings(static_cast<size_t>(row.size), row.text ? row.text : "");
    if (row.emptyAt >= 0)
        strings[static_cast<size_t>(row.emptyAt)] = "";
    const int before = mock ? mock->flushCount : 0;
    const auto write = [&] {
        switch (row.kind) {
        case ArrayKind::Doubles:
            target->setValues(doubles.data(), row.count);
            break;
        case ArrayKind::Ints:
            target->setValues(ints.data(), row.count);
            break;
        case ArrayKind::Texts:
            target->setValues(texts.data(), row.count);
            break;
        case ArrayKind::Strings:
            target->setValues(strings.data(), row.count);
            break;
        }
    };
    if (row.outcome == SetValuesRow::Accepted) {
        write();
        if (mock)
            VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.flushes, mock->flushCount - before);
        return;
    }
    std::string text;
    bool refused = false;
    try {
        write();
    } catch (const varnu::Exception& e) {
        const bool invalidUse = dynamic_cast<const varnu::InvalidUseException*>(&e) != nullptr;
        const bool runtime = dynamic_cast<const varnu::RuntimeException*>(&e) != nullptr;
        if ((row.outcome == SetValuesRow::InvalidUse && !invalidUse) ||
            (row.outcome == SetValuesRow::Runtime && !runtime))
            throw;
        refused = true;
        text = e.what();
    }
    CPPUNIT_ASSERT_MESSAGE(row.what, refused);
    if (row.refusal)
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.refusal, text);
}

// The tuples of "T0" x "T1", the domain of the two-dimensional kinds' "P",
// and an int of which every byte is 1.
constexpr int Domain2D = 81;
constexpr int EveryByteOne = 16843009;

// A whole array of "one" (texts) or EveryByteOne (numbers) over Domain2D,
// refused with varnu::InvalidUseException as a kind the view does not hold.
inline SetValuesRow refusedOn2D(const char* what, ArrayKind kind)
{
    return SetValuesRow::refused(what, kind, Domain2D, Domain2D, SetValuesRow::InvalidUse, nullptr, EveryByteOne,
                                 "one");
}

// The row written into "P" of the kind (writable), counted against the
// mock of "P"; "P" closed.
template <class Kind>
void wholeArray(UnitBaseTest& f, const SetValuesRow& row)
{
    varnu::IMultiDimData* data = Kind::open(f, false);
    setValuesCase(data, &mockOf(f, "P"), row);
    data->close();
}

// Which array kinds an element identifier and two views of it accept: the
// identifier itself (81 values), a view with position 0 fixed to "six" (9
// values) and a view with both fixed, to "six" and "cinco" (1 value). Per
// view the accepted kind (ints 2, or strings "en") goes first, then the
// other kind must be refused with InvalidUse and refusals[view]. "P"
// closed; the filter and views are left to the session.
inline void elementViewKinds(varnu::IMultiDimData* data, ArrayKind accepted, ArrayKind refused,
                             const char* const refusals[3])
{
    varnu::IFilter* filter = data->createFilter();
    const int counts[3] = {81, 9, 1};
    for (int view = 0; view < 3; ++view) {
        varnu::IDataView* target = data;
        if (view == 1) {
            filter->restrict(0, "six");
            target = data->openView(filter);
        } else if (view == 2) {
            filter->restrict(1, "cinco");
            target = data->openView(filter);
        }
        CPPUNIT_ASSERT_MESSAGE("a view", target);
        const std::string what = "view with " + std::to_string(view) + " fixed positions";
        setValuesCase(target, nullptr,
                      SetValuesRow::accepted(what.c_str(), accepted, counts[view], 0, 2, "en"));
        setValuesCase(target, nullptr,
                      SetValuesRow::refused(what.c_str(), refused, counts[view], counts[view],
                                            SetValuesRow::InvalidUse, refusals[view], 2, "en"));
    }
    data->close();
}

} // namespace kit
} // namespace duzo4rar

#endif
