/*
 * Tests scalar views, which come from fixing each position of a 2-D or 3-D identifier in a filter,
 * so that one value and a tuple without positions remain. A test sets up the domain sets,
 * registers a mock with the mock host, opens it by name through the session and opens a view on
 * it. It then writes and reads that single cell through three interfaces: the scalar itself, the
 * view with a tuple, and an iterator. The mock and the session belong to the fixture, and the
 * domain sets have to be there before an identifier is opened over them. The helpers assert that a
 * view or iterator was obtained, so the tests use those pointers directly.
 */
#include "selftest/ScalarViewTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"

#include "Varnu.h"

#include <log4cxx/logger.h>

#include <sstream>
#include <string>

namespace duzo4rar {

namespace {

// Made when the library loads; the tests write nothing to it.
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ScalarViewTest"));

// The mock registered under the fixture gate, and the identifier opened.
varnu::IMultiDimData* openRegistered(UnitBaseTest& f, MockBaseData* mock, const char* name)
{
    // The session looks the identifier up by name, so the mock goes into the mock host before the
    // open, under the same name it was made with.
    f.m_MockSession->addData(mock, &f.m_RunState);
    varnu::IMultiDimData* data = f.m_Session->openMultiDim(name);
    CPPUNIT_ASSERT_MESSAGE(name, data);
    return data;
}

// A filter of data fixing position 0 to "one" and 1 to "dos"; the caller
// ends it.
varnu::IFilter* oneDos(varnu::IMultiDimData* data)
{
    varnu::IFilter* filter = data->createFilter();
    CPPUNIT_ASSERT_MESSAGE("filter", filter);
    // Two restrictions leave no free position on 2-D data, which is what makes the view a scalar
    // one. On 3-D data position 2 would stay open; getScalarView handles that case.
    filter->restrict(0, "one");
    filter->restrict(1, "dos");
    return filter;
}

// The view filter opens on data, which must be a scalar view.
varnu::IScalarDataView* scalarOf(varnu::IMultiDimData* data, varnu::IFilter* filter)
{
    // The cast gives null both when no view was opened and when the view is of another type, so
    // one assertion covers both. The filter stays open here, and a caller may use it for a further
    // view.
    varnu::IScalarDataView* scalar = dynamic_cast<varnu::IScalarDataView*>(data->openView(filter));
    CPPUNIT_ASSERT_MESSAGE("no scalar view", scalar);
    return scalar;
}

// Turns the null that getScalarView returns on failure into a test failure at this point, before a
// caller dereferences it.
varnu::IScalarDataView* checkedScalarView(ScalarViewTest& f, varnu::IMultiDimData* data)
{
    varnu::IScalarDataView* scalar = f.getScalarView(data);
    CPPUNIT_ASSERT_MESSAGE("no scalar view", scalar);
    return scalar;
}

// A new iterator stands before the first value: next has to be called before the first read.
varnu::IIterator* checkedIterator(varnu::IDataView* view)
{
    varnu::IIterator* it = view->createIterator(100);
    CPPUNIT_ASSERT_MESSAGE("no iterator", it);
    return it;
}

// --- whole-array writes --------------------------------------------------------------

// The two whole-array writes, row-major and column-major; on a scalar view
// they behave alike.
struct RowMajor {
    // The write is a template inside a struct because wholeArrayWrites calls it with four element
    // types (int, double, const char* and std::string). A plain function pointer could carry just
    // one of them.
    template <class T>
    static void write(varnu::IDataView* view, const T* values, int count)
    {
        view->setValues(values, count);
    }
};

struct ColumnMajor {
    template <class T>
    static void write(varnu::IDataView* view, const T* values, int count)
    {
        view->setValuesCMO(values, count);
    }
};

// On the scalar view of "P": one int and one double are taken; a text (as
// const char* and as std::string) and the counts 2 and -2 are refused with
// code 4, and the value stays 3.5.
template <class Call>
void wholeArrayWrites(ScalarViewTest& f, const char* text, const std::string& stringText)
{
    varnu::IScalarDataView* scalar = checkedScalarView(f, f.setUp3D());
    // Each array holds exactly one element, matching the one cell of the view.
    const int three[] = {3};
    const double threeAndAHalf[] = {3.5};
    const char* const texts[] = {text};
    const std::string strings[] = {stringText};

    // The int 3 comes back as the double 3.0, since "P" holds doubles.
    Call::write(scalar, three, 1);
    VARNU_ASSERT_EQUAL(3.0, scalar->asDouble());
    Call::write(scalar, threeAndAHalf, 1);
    VARNU_ASSERT_EQUAL(3.5, scalar->asDouble());
    // A refusal that does not come fails by a plain assertion of false.
    kit::expectThrow<varnu::InvalidUseException>([&] { Call::write(scalar, texts, 1); }, "");
    kit::expectThrow<varnu::InvalidUseException>([&] { Call::write(scalar, strings, 1); }, "");
    // The array has one element, so a count of 2 has to be refused before a second one is read.
    kit::expectThrow<varnu::InvalidUseException>([&] { Call::write(scalar, three, 2); }, "");
    kit::expectThrow<varnu::InvalidUseException>([&] { Call::write(scalar, three, -2); }, "");
    // The last accepted write was 3.5. Reading it again after the four refusals shows that none of
    // them changed the cell, not even those that passed the int 3.
    VARNU_ASSERT_EQUAL(3.5, scalar->asDouble());
}

// --- integer and text round trips -----------------------------------------------------

// A value kind of the round trip: its mock, four distinct values, and the
// reads of the scalar, the view and the iterator.
struct IntKind {
    typedef int Value;
    static MockData<2>* mock(UnitBaseTest& f) { return f.getMockIntData2D("P", false); }
    // The four values differ so that a read returning the result of an earlier write fails the
    // comparison.
    static constexpr Value scalarValue = 89;
    static constexpr Value byTuple = 117;
    static constexpr Value byEmptyTuple = 100;
    static constexpr Value inserted = 180;
    // The two overloads let roundTrip use one name for the scalar and the iterator; a scalar view
    // converts to IScalarData and so takes this one.
    static int read(varnu::IScalarData* scalar) { return scalar->asInt(); }
    static int read(varnu::IIterator* it) { return it->asInt(); }
    // T is either the view's own ITuple pointer or a varnu::Tuple built on the spot.
    template <class T>
    static int get(varnu::IDataView* view, const T& tuple)
    {
        return view->getInt(tuple);
    }
};

struct StringKind {
    typedef const char* Value;
    static MockData<2>* mock(UnitBaseTest& f) { return f.getMockStringData2D("P", false); }
    static constexpr Value scalarValue = "random";
    static constexpr Value byTuple = "default";
    static constexpr Value byEmptyTuple = "welcome";
    static constexpr Value inserted = "onehunderdandeighty";
    // Returning std::string makes the comparison with the expected literal one of characters and
    // not of addresses.
    static std::string read(varnu::IScalarData* scalar) { return scalar->asString(); }
    static std::string read(varnu::IIterator* it) { return it->asString(); }
    template <class T>
    static std::string get(varnu::IDataView* view, const T& tuple)
    {
        const char* text = view->getString(tuple);
        // Building a std::string from a null pointer is undefined, so null is caught before the
        // return converts the text.
        CPPUNIT_ASSERT_MESSAGE("getString gave nothing", text);
        return text;
    }
};

// initDomainSets3D and the kind's 2-D mock "P"; its view at ("one", "dos")
// through a filter the test keeps. The value written through the scalar,
// through the view by its own tuple and by an empty tuple, each read back;
// an iterator reads the last; an insert with the add flag replaces it, and
// the iterator reads that after reset and next. Closes "P".
template <class Kind>
void roundTrip(UnitBaseTest& f)
{
    f.initDomainSets3D();
    varnu::IMultiDimData* p = openRegistered(f, Kind::mock(f), "P");
    varnu::IScalarDataView* scalar = scalarOf(p, oneDos(p));

    scalar->setValue(Kind::scalarValue);
    VARNU_ASSERT_EQUAL(Kind::scalarValue, Kind::read(scalar));
    varnu::ITuple* tup = scalar->createTuple();
    scalar->setValue(tup, Kind::byTuple);
    VARNU_ASSERT_EQUAL(Kind::byTuple, Kind::get(scalar, tup));
    // An empty tuple names no position, and neither does the view's own tuple, so both address the
    // same single cell.
    scalar->setValue(varnu::Tuple(), Kind::byEmptyTuple);
    VARNU_ASSERT_EQUAL(Kind::byEmptyTuple, Kind::get(scalar, varnu::Tuple()));

    varnu::IIterator* it = checkedIterator(scalar);
    it->next();
    VARNU_ASSERT_EQUAL(Kind::byEmptyTuple, Kind::read(it));
    scalar->insert(varnu::Tuple(), Kind::inserted, true);
    // The iterator was open during the insert. After reset it stands before the first value again,
    // and next brings it to the cell with its new content.
    it->reset();
    it->next();
    VARNU_ASSERT_EQUAL(Kind::inserted, Kind::read(it));
    p->close();
}

// A read that yields no element shows up as a failed assertion here and not as a null dereference.
std::string labelOf(const varnu::IElement* element)
{
    CPPUNIT_ASSERT_MESSAGE("no element", element);
    return element->getLabel();
}

int integerOf(const varnu::IElement* element)
{
    CPPUNIT_ASSERT_MESSAGE("no element", element);
    return element->getIntLabel();
}

} // namespace

// Leaves the 3-D "P" open for the caller. Its cell at ("one", "dos", "tre") starts at 3.0, which
// testIterator reads without writing first.
varnu::IMultiDimData* ScalarViewTest::setUp3D()
{
    initDomainSets3D();
    return openRegistered(*this, getMockData3D("P", false), "P");
}

// Works for 2-D and 3-D data: it fixes positions 0 and 1, and position 2 if there is one. Returns
// null if no view was opened or if the view is not a scalar one, so callers go through
// checkedScalarView.
varnu::IScalarDataView* ScalarViewTest::getScalarView(varnu::IMultiDimData* data)
{
    varnu::IFilter* filter = data->createFilter();
    filter->restrict(0, "one");
    filter->restrict(1, "dos");
    if (data->getDimension() > 2)
        filter->restrict(2, "tre");
    varnu::IDataView* view = data->openView(filter);
    // The view is used long after this, so it does not depend on the filter staying open.
    filter->close();
    return view ? dynamic_cast<varnu::IScalarDataView*>(view) : nullptr;
}

void ScalarViewTest::testZeroTuple()
{
    // The view's own tuple: no position, always valid, and it fits.
    varnu::IScalarDataView* scalar = checkedScalarView(*this, setUp3D());
    varnu::ITuple* tuple = scalar->createTuple();
    CPPUNIT_ASSERT_MESSAGE("createTuple", tuple);
    VARNU_ASSERT_EQUAL(0, tuple->getDimension());
    CPPUNIT_ASSERT(tuple->isValid());
    CPPUNIT_ASSERT(scalar->tupleCompatible(tuple));
    CPPUNIT_ASSERT(scalar->tupleValid(tuple));
}

void ScalarViewTest::testScalarFunc()
{
    varnu::IScalarDataView* scalar = checkedScalarView(*this, setUp3D());
    VARNU_ASSERT_EQUAL(0, scalar->getValueType());
    // Cardinality counts values that differ from the default: the cell's initial 3.0 gives 1,
    // while testDoubleFunc gets 0 after writing 0.0.
    VARNU_ASSERT_EQUAL(1, scalar->getCardinality());
    VARNU_ASSERT_EQUAL(0, scalar->getDimension());
    VARNU_ASSERT_EQUAL(2, scalar->getType());
    scalar->close();
}

void ScalarViewTest::testViewFunc()
{
    varnu::IMultiDimData* p = setUp3D();
    varnu::IDataView* view = checkedScalarView(*this, p);
    varnu::ITuple* own = view->createTuple();
    CPPUNIT_ASSERT(view->tupleCompatible(own));
    CPPUNIT_ASSERT(view->tupleValid(own));
    varnu::ITuple* ofP = p->createTuple();
    VARNU_ASSERT_EQUAL(3, ofP->getDimension());
    // A tuple of "P" has three positions and the view has none, so the view must reject it.
    CPPUNIT_ASSERT(!view->tupleCompatible(ofP));
    VARNU_ASSERT_EQUAL(1, view->getCardinality());
    // Emptying puts the cell back to its default, which takes the cardinality from 1 to 0. The
    // dimension stays 0 either way.
    view->empty();
    VARNU_ASSERT_EQUAL(0, view->getCardinality());
    CPPUNIT_ASSERT(!view->flush());
    VARNU_ASSERT_EQUAL(0, view->getDimension());
}

void ScalarViewTest::testIterator()
{
    varnu::IMultiDimData* p = setUp3D();
    varnu::IIterator* it = checkedIterator(checkedScalarView(*this, p));
    CPPUNIT_ASSERT(it->next());
    CPPUNIT_ASSERT_DOUBLES_EQUAL(3.0, it->asDouble(), 0.1);
    // There is one cell, so the second next finds nothing. The reset below is needed before the
    // iterator can be read again.
    CPPUNIT_ASSERT(!it->next());
    it->reset();
    it->next();
    varnu::ITuple* tuple = it->createTuple();
    VARNU_ASSERT_EQUAL(0, tuple->getDimension());
    it->getTuple(tuple);
    VARNU_ASSERT_EQUAL(0, it->tuple()->getDimension());
    CPPUNIT_ASSERT(it->tupleValid(tuple));
    CPPUNIT_ASSERT(!it->tupleValid(p->createTuple()));
    it->close();
    p->close();
}

void ScalarViewTest::testSetValues()
{
    // This call also initialises the domain sets through setUp3D. The 2-D identifiers below rely
    // on them, so it has to stay first.
    wholeArrayWrites<RowMajor>(*this, "one", "one");

    // One write into a scalar view of every other value kind: an element
    // over an integer range, an element over a label range, an int, a text.
    struct Other {
        const char* name;
        MockData<2>* mock;
        bool text;
    };
    // The names differ from one another and from "P", which is still open. The text flag selects
    // the write: labels or texts for "seP" and "sP", integers for "ieP" and "iP".
    const Other others[] = {
        {"ieP", getMockElementData2D("ieP", false, "Integers"), false},
        {"seP", getMockElementData2D("seP", false, "S0"), true},
        {"iP", getMockIntData2D("iP", false), false},
        {"sP", getMockStringData2D("sP", false), true},
    };
    // The loop checks that each view opens and that its writes throw nothing; the values are not
    // read back.
    for (const Other& other : others) {
        varnu::IScalarDataView* scalar = checkedScalarView(*this, openRegistered(*this, other.mock, other.name));
        if (other.text) {
            const std::string strings[] = {"one"};
            const char* const texts[] = {"one"};
            scalar->setValues(strings, 1);
            scalar->setValues(texts, 1);
        } else {
            const int three[] = {3};
            scalar->setValues(three, 1);
        }
    }
}

// With a single cell, row-major and column-major order pick the same element, so the expected
// results are those of testSetValues.
void ScalarViewTest::testSetValuesCMO()
{
    wholeArrayWrites<ColumnMajor>(*this, "aap", "");
}

void ScalarViewTest::testDoubleFunc()
{
    varnu::IMultiDimData* p = setUp3D();
    varnu::IScalarDataView* scalar = checkedScalarView(*this, p);

    scalar->setValue(0.0);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(0.0, scalar->asDouble(), 0.01);
    // 0.0 is the default and therefore not counted; the 3.9 written next brings the cardinality
    // back to 1.
    VARNU_ASSERT_EQUAL(0, scalar->getCardinality());
    scalar->setValue(3.9);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(3.9, scalar->asDouble(), 0.01);
    VARNU_ASSERT_EQUAL(1, scalar->getCardinality());
    scalar->setValue(8);
    VARNU_ASSERT_EQUAL(8.0, scalar->asDouble());
    kit::expectRefused<varnu::InvalidUseException>([&] { scalar->setValue("onehunderedandeighty"); },
                                                   "expected an exception");

    varnu::ITuple* tup = scalar->createTuple();
    scalar->setValue(tup, 5.0);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(5.0, scalar->getDouble(tup), 0.01);
    scalar->setValue(varnu::Tuple(), 8.7);
    // Written with an empty tuple and read with the view's own one, which shows that both reach
    // the same cell.
    CPPUNIT_ASSERT_DOUBLES_EQUAL(8.7, scalar->getDouble(tup), 0.01);
    // The cell already holds 8.7, so this insert, given without the add flag, overwrites an
    // existing value.
    scalar->insert(varnu::Tuple(), 7.8);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(7.8, scalar->getDouble(varnu::Tuple()), 0.01);
    scalar->insert(varnu::Tuple(), 5, true);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(5.0, scalar->asDouble(), 0.01);
    scalar->setValue(tup, 11);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(11.0, scalar->asDouble(), 0.01);

    varnu::IIterator* it = checkedIterator(scalar);
    CPPUNIT_ASSERT(it->next());
    CPPUNIT_ASSERT_DOUBLES_EQUAL(11.0, it->asDouble(), 0.1);
    // Written while the iterator is open: it still gave 11.0 before this and has to give 88.8
    // after reset and next.
    scalar->setValue(88.8);
    it->reset();
    it->next();
    CPPUNIT_ASSERT_DOUBLES_EQUAL(88.8, it->asDouble(), 0.1);
    p->close();
}

// Runs 89 through the scalar, 117 through the view's own tuple and 100 through an empty tuple,
// then inserts 180 over the 100 that the iterator has just read.
void ScalarViewTest::testIntFunc()
{
    roundTrip<IntKind>(*this);
}

void ScalarViewTest::testStringFunc()
{
    roundTrip<StringKind>(*this);
}

void ScalarViewTest::testElementFunc()
{
    // Labels over the range "T2" (elements 1 to 9 of "S2").
    initDomainSets3D();
    varnu::IMultiDimData* p = openRegistered(*this, getMockElementData2D("P", false, "T2"), "P");
    // The filter is kept because the second half opens the view of "Pint" through it after "P" is
    // closed. It has to stay open until the end of the test.
    varnu::IFilter* filter = oneDos(p);
    varnu::IScalarDataView* scalar = scalarOf(p, filter);

    varnu::IElement* element = scalar->createElementValue();
    element->setLabel("fyra");
    scalar->setValue(element);
    const varnu::IElement* read = scalar->asElement();
    VARNU_ASSERT_EQUAL("fyra", scalar->asString());
    VARNU_ASSERT_EQUAL(scalar->asString(), labelOf(read));

    // The same object seen as a general view: what is written through one pointer is read through
    // the other further down.
    varnu::IDataView* view = scalar;
    varnu::IElement* value = view->createElementValue();
    varnu::ITuple* tup = view->createTuple();
    view->setValue(tup, "nio");
    VARNU_ASSERT_EQUAL("nio", labelOf(view->getElement(tup)));
    value->setLabel("sju");
    view->setValue(varnu::Tuple(), value);
    VARNU_ASSERT_EQUAL("sju", labelOf(view->getElement(varnu::Tuple())));
    value->setLabel("fem");
    view->insert(varnu::Tuple(), value);
    VARNU_ASSERT_EQUAL("fem", view->getString(tup));
    kit::expectRefused<varnu::RuntimeException>(
        [&] { view->insert(varnu::Tuple(), "onehunderedandeighty", false); }, "what");
    // The view stays usable after the refusal above, and with the add flag set the insert is
    // accepted.
    view->insert(varnu::Tuple(), "tjugoett", true);
    VARNU_ASSERT_EQUAL("tjugoett", view->getString(varnu::Tuple()));
    value->setLabel("tvao");
    view->setValue(tup, value);
    VARNU_ASSERT_EQUAL("tvao", scalar->asString());
    view->setValue(varnu::Tuple(), "aotta");
    VARNU_ASSERT_EQUAL("aotta", labelOf(scalar->asElement()));

    varnu::IIterator* it = checkedIterator(view);
    it->next();
    VARNU_ASSERT_EQUAL("aotta", labelOf(it->asElement()));
    VARNU_ASSERT_EQUAL("aotta", it->asString());
    p->close();

    // Integers over the range "SubInt" (2, 4, ..., 12), through the same
    // filter, still open.
    initInt1D(false, "SubInt");
    varnu::IMultiDimData* pint = openRegistered(*this, getMockElementData2D("Pint", false, "SubInt"), "Pint");
    varnu::IScalarDataView* integers = scalarOf(pint, filter);
    varnu::IElement* six = integers->createElementValue();
    six->setIntLabel(6);
    integers->setValue(six);
    VARNU_ASSERT_EQUAL(6, integers->asInt());
    integers->createElementValue();
    varnu::ITuple* intTup = integers->createTuple();
    integers->setValue(intTup, 4);
    VARNU_ASSERT_EQUAL(4, integers->getInt(intTup));
    integers->setValue(varnu::Tuple(), 2);
    VARNU_ASSERT_EQUAL(2, integers->getInt(varnu::Tuple()));
    // 180 is not in the range 2, 4, ..., 12, and without the add flag the insert is refused.
    kit::expectRefused<varnu::RuntimeException>([&] { integers->insert(varnu::Tuple(), 180, false); }, "what");
    // 18 is outside the range as well, but the add flag lets it in, and the element read back
    // carries the integer 18.
    integers->insert(varnu::Tuple(), 18, true);
    VARNU_ASSERT_EQUAL(18, integerOf(integers->asElement()));

    varnu::IIterator* intIt = checkedIterator(integers);
    intIt->next();
    VARNU_ASSERT_EQUAL(18, integerOf(intIt->asElement()));
    VARNU_ASSERT_EQUAL(18, intIt->asInt());
    pint->close();
    filter->close();
}

void ScalarViewTest::testDimensionErrorBracket()
{
    varnu::IMultiDimData* p = setUp3D();
    varnu::IIterator* it = checkedIterator(checkedScalarView(*this, p));
    CPPUNIT_ASSERT(it->next());
    // The failure stands outside the try block: CppUnit's own exceptions
    // derive from std::exception too.
    bool refused = false;
    try {
        // The iterator's tuple has dimension 0, so position 2 does not exist. An exception from
        // any step of the chain counts as the refusal, provided it derives from std::exception.
        std::ostringstream label;
        label << it->tuple()->getElement(2)->getLabel();
    } catch (const std::exception&) {
        refused = true;
    }
    if (!refused)
        CPPUNIT_FAIL("Should not get here");
    p->close();
}

} // namespace duzo4rar
