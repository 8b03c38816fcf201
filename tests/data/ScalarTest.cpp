// Scalars against the in-process test host: opening by type code, the
// conversion table of the five value kinds, the cache and the equality
// short-cut, the tags that go out with a write, element values new to the
// host, failed initialisations and the two roads by which a scalar ends.
#include "ClientDoubles.h"
#include "ErrorTestSupport.h"

#include "data/BaseScalar.h"
#include "data/DoubleScalar.h"
#include "data/IntElementScalar.h"
#include "data/IntScalar.h"
#include "data/StringElementScalar.h"
#include "data/StringScalar.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/SessionTestAccess.h"
#include "testhost/UnitBaseTest.h"

#include "TULK/Exceptions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using duzo4rar::BaseScalar;
using duzo4rar::Element;
using duzo4rar::ElNr;
using duzo4rar::MockScalar;
using duzo4rar::SessionTestAccess;
using ErrorTest::codesAndTexts;

namespace {

typedef std::vector<std::string> Texts;

// The host's scalar, counting what the client asks of it and keeping every
// value written to it. It can fail its initialisation alone (the range of an
// element scalar is still answered), make find throw as a broken transport
// does and refuse writes.
class CountingScalar : public MockScalar {
public:
    CountingScalar(duzo4rar::RemoteDataType type, duzo4rar::MockSession* session, const char* name, bool readOnly,
                   const DUVE::Value& value)
        : MockScalar(type, session, name, readOnly, value)
    {
    }
    CountingScalar(duzo4rar::MockSession* session, const char* name, ElNr element, const char* range, bool readOnly)
        : MockScalar(name, session, element, range, readOnly)
    {
    }

    void initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& current, bool& readOnlyOut,
                    DUVE::Status& out) override
    {
        // As the transport reads the reply: the default, then the value,
        // each its tag before its text.
        if (uncarriedAtInit == UncarriedDefault) {
            defaultValue.type = DUVE::Value::String;
            defaultValue.sval = "pre";
            throw TULK::TextConversionException("received string cannot be converted");
        }
        MockScalar::initScalar(defaultValue, current, readOnlyOut, out);
        if (uncarriedAtInit == UncarriedValue) {
            current.sval = "pre";
            throw TULK::TextConversionException("received string cannot be converted");
        }
        if (failInit)
            out = ErrorTest::makeStatus(1, {{666, "muhahahahahaha"}});
    }
    bool find(const std::vector<int>& tuple, DUVE::Valuerecord& current, DUVE::Status& out) override
    {
        ++finds;
        if (throwOnFind)
            throw TULK::TimeOutException("no reply");
        if (uncarriedAtFind) {
            current.type = DUVE::Value::String;
            current.sval = "pre";
            throw TULK::TextConversionException("received string cannot be converted");
        }
        return MockScalar::find(tuple, current, out);
    }
    void setScalarValue(const DUVE::Valuerecord& newValue, DUVE::Status& out) override
    {
        DUVE::Value copy;
        copy.type = newValue.type;
        copy.dval = newValue.dval;
        copy.ival = newValue.ival;
        copy.sval = newValue.sval;
        sent.push_back(copy);
        if (refuseWrites) {
            out = ErrorTest::makeStatus(1, {{666, "muhahahahahaha"}});
            return;
        }
        MockScalar::setScalarValue(newValue, out);
    }
    void close() override
    {
        ++closes;
        MockScalar::close();
    }

    int sends() const { return static_cast<int>(sent.size()); }

    int finds = 0;
    int closes = 0;
    bool failInit = false;
    // Which text of initScalar's reply the session's encoding cannot carry,
    // and whether find's value is such a text.
    enum { UncarriedNone, UncarriedDefault, UncarriedValue } uncarriedAtInit = UncarriedNone;
    bool uncarriedAtFind = false;
    bool throwOnFind = false;
    // setScalarValue refuses (666) and keeps the value it holds.
    bool refuseWrites = false;
    std::vector<DUVE::Value> sent;
};

// The five value kinds, in the order of the conversion table's columns.
enum Kind { Double, Int, Text, IntegerElement, LabelElement };
const int kKinds = 5;
const char* const kKindNames[kKinds] = {"double", "int", "string", "integer element", "string element"};

DUVE::Value intValue(int v)
{
    DUVE::Value value;
    value.setInt(v);
    return value;
}

ElNr numberOf(const varnu::IElement* element)
{
    return Element::of(element)->getElementNr();
}

BaseScalar* base(varnu::IScalarData* scalar)
{
    return dynamic_cast<BaseScalar*>(scalar);
}

} // namespace

class ScalarTest : public duzo4rar::UnitBaseTest {
    CPPUNIT_TEST_SUITE(ScalarTest);
    CPPUNIT_TEST(testOpenEveryKind);
    CPPUNIT_TEST(testConversionTable);
    CPPUNIT_TEST(testEqualValueShortCut);
    CPPUNIT_TEST(testNaNIsAlwaysSent);
    CPPUNIT_TEST(testWriteAfterTagZeroAnswer);
    CPPUNIT_TEST(testNullText);
    CPPUNIT_TEST(testReadOnly);
    CPPUNIT_TEST(testRefusedWriteStaysWritten);
    CPPUNIT_TEST(testReadsAfterHandledFailure);
    CPPUNIT_TEST(testCountOfATextNotCarried);
    CPPUNIT_TEST(testElementReads);
    CPPUNIT_TEST(testElementEmpty);
    CPPUNIT_TEST(testHostNumberOutsideTheLabelTable);
    CPPUNIT_TEST(testLabelWhoseDeleteIsUnsent);
    CPPUNIT_TEST(testElementNewToTheHostIsRealisedFirst);
    CPPUNIT_TEST(testFailedInitLeavesNothing);
    CPPUNIT_TEST(testCloseAlone);
    CPPUNIT_TEST(testUpdateDataReportsWrites);
    CPPUNIT_TEST_SUITE_END();

public:
    ScalarTest() : m_opened(0) {}

    // The world a kind needs and its mock, registered under name: double
    // 5.7, int 7, text "whatup", the integer 6 of "SubInt", "ten" (10) of
    // "T0".
    CountingScalar* addMock(Kind kind, const char* name, bool readOnly = false)
    {
        duzo4rar::MockSession* session = m_MockSession.get();
        CountingScalar* mock = nullptr;
        switch (kind) {
        case Double:
            mock = new CountingScalar(duzo4rar::RemoteDoubleScalar, session, name, readOnly, DUVE::Value(5.7));
            break;
        case Int:
            mock = new CountingScalar(duzo4rar::RemoteIntScalar, session, name, readOnly, intValue(7));
            break;
        case Text:
            mock = new CountingScalar(duzo4rar::RemoteStringScalar, session, name, readOnly, DUVE::Value("whatup"));
            break;
        case IntegerElement:
            if (!m_MockSession->getMockData("SubInt"))
                initInt1D(false, "SubInt");
            mock = new CountingScalar(session, name, duzo4rar::integerElNr(6), "SubInt", readOnly);
            break;
        case LabelElement:
            if (!m_MockSession->getMockData("T0"))
                initSparse1D(false, false);
            mock = new CountingScalar(session, name, 10, "T0", readOnly);
            break;
        }
        m_MockSession->addData(mock);
        return mock;
    }

    // A fresh mock of the kind under a new name ("Y0", "Y1", ...), opened.
    struct Opened {
        std::string name;
        // The name and the kind, for assertion messages.
        std::string what;
        CountingScalar* mock;
        varnu::IScalarData* scalar;
    };
    Opened openNew(Kind kind, bool readOnly = false)
    {
        const std::string name = "Y" + std::to_string(m_opened++);
        CountingScalar* mock = addMock(kind, name.c_str(), readOnly);
        return Opened{name, name + " " + kKindNames[kind], mock, m_Session->openScalar(name.c_str())};
    }

    // A new element of the set holding the label or the integer.
    varnu::IElement* elementOf(const char* set, const char* label, int value = 0)
    {
        varnu::IElement* element = m_Session->openSet(set)->createElement();
        if (label)
            element->setLabel(label);
        else
            element->setIntLabel(value);
        return element;
    }

    // Each kind opens as its own class, by openScalar and openData alike,
    // answers as a scalar and starts from the host's value without a find.
    void testOpenEveryKind()
    {
        const struct {
            Kind kind;
            varnu::ValueType valueType;
            std::function<bool(varnu::IScalarData*)> isClass;
            int cardinality;
        } cases[] = {
            {Double, varnu::ValueType_Double, [](varnu::IScalarData* s) { return dynamic_cast<duzo4rar::DoubleScalar*>(s); }, 1},
            {Int, varnu::ValueType_Int, [](varnu::IScalarData* s) { return dynamic_cast<duzo4rar::IntScalar*>(s); }, 1},
            {Text, varnu::ValueType_String, [](varnu::IScalarData* s) { return dynamic_cast<duzo4rar::StringScalar*>(s); }, 1},
            {IntegerElement, varnu::ValueType_Element,
             [](varnu::IScalarData* s) { return dynamic_cast<duzo4rar::IntElementScalar*>(s); }, 1},
            {LabelElement, varnu::ValueType_Element,
             [](varnu::IScalarData* s) { return dynamic_cast<duzo4rar::StringElementScalar*>(s); }, 1},
        };
        for (const auto& c : cases) {
            const std::string name = std::string("Y") + std::to_string(c.kind);
            const std::string what = kKindNames[c.kind];
            CountingScalar* mock = addMock(c.kind, name.c_str());
            varnu::IScalarData* scalar = m_Session->openScalar(name.c_str());
            CPPUNIT_ASSERT_MESSAGE(what, c.isClass(scalar));
            CPPUNIT_ASSERT_MESSAGE(what, m_Session->openData(("y" + std::to_string(c.kind)).c_str()) == scalar);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 2, dynamic_cast<duzo4rar::InternalObject*>(scalar)->getUserRefCount());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, varnu::DataType_Scalar, scalar->getType());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.valueType, scalar->getValueType());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, scalar->getDimension());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.cardinality, scalar->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, mock->finds);
        }
        // Another kind of the same name is refused.
        userIgnoreError();
        CPPUNIT_ASSERT(!m_Session->openSet("Y0"));
        CPPUNIT_ASSERT(!m_Session->openScalar("T0"));
        CPPUNIT_ASSERT_EQUAL((Texts{"4 Session: Symbol (already retrieved) is not of requested type.",
                                    "4 Session: Symbol (already retrieved) is not of requested type."}),
                             codesAndTexts(m_MockCB.m_messages));
    }

    // Every operation against every kind (the columns: double, int, string,
    // integer element, string element). 'S' serves it: a read fetches the
    // dropped value, a write sends, making an element asks nothing. 'X' is
    // the cast error: one message, no fetch, no send, a neutral result.
    void testConversionTable()
    {
        enum Road { Read, Write, Make };
        struct Op {
            const char* what;
            const char* type; // the caller's type in the cast text
            Road road;
            const char* cells;
            // Runs the operation; answers whether its result or argument is
            // neutral (for writes: true).
            std::function<bool(varnu::IScalarData&, varnu::IElement*)> run;
        };
        const Op ops[] = {
            {"setValue(double)", "double", Write, "SXXXX", [](varnu::IScalarData& s, varnu::IElement*) { s.setValue(2.5); return true; }},
            {"setValue(int)", "int", Write, "SSXSX", [](varnu::IScalarData& s, varnu::IElement*) { s.setValue(6); return true; }},
            {"setValue(element)", "varnu::IElement", Write, "XXXSS",
             [](varnu::IScalarData& s, varnu::IElement* e) { s.setValue(static_cast<const varnu::IElement*>(e)); return true; }},
            {"setValue(text)", "const char*", Write, "XXSXS", [](varnu::IScalarData& s, varnu::IElement*) { s.setValue("six"); return true; }},
            {"getValue(double)", "double", Read, "SXXXX",
             [](varnu::IScalarData& s, varnu::IElement*) { double d = -1.25; s.getValue(d); return d == -1.25; }},
            {"getValue(int)", "int", Read, "XSXSX",
             [](varnu::IScalarData& s, varnu::IElement*) { int i = -77; s.getValue(i); return i == -77; }},
            {"getValue(element)", "varnu::IElement", Read, "XXXSS",
             [](varnu::IScalarData& s, varnu::IElement* e) {
                 const ElNr before = numberOf(e);
                 s.getValue(e);
                 return numberOf(e) == before;
             }},
            {"getValue(string)", "std::string", Read, "XXSXS",
             [](varnu::IScalarData& s, varnu::IElement*) { std::string t("untouched"); s.getValue(t); return t == "untouched"; }},
            {"createElementValue", "varnu::IElement", Make, "XXXSS",
             [](varnu::IScalarData& s, varnu::IElement*) { return s.createElementValue() == nullptr; }},
            {"asInt", "int", Read, "XSXSX", [](varnu::IScalarData& s, varnu::IElement*) { return s.asInt() == 0; }},
            {"asDouble", "double", Read, "SXXXX", [](varnu::IScalarData& s, varnu::IElement*) { return s.asDouble() == 0.0; }},
            {"asString", "std::string", Read, "XXSXS", [](varnu::IScalarData& s, varnu::IElement*) { return s.asString().empty(); }},
            {"asElement", "varnu::IElement", Read, "XXXSS", [](varnu::IScalarData& s, varnu::IElement*) { return s.asElement() == nullptr; }},
        };
        initSparse1D(false, false);
        initInt1D(false, "SubInt");
        userIgnoreError();
        for (int kind = 0; kind < kKinds; ++kind) {
            const Opened y = openNew(static_cast<Kind>(kind));
            CPPUNIT_ASSERT(y.scalar);
            // Every form the element kinds take: an element of the range.
            varnu::IElement* element = kind == IntegerElement ? elementOf("SubInt", nullptr, 6) : elementOf("T0", "six");
            for (const Op& op : ops) {
                const std::string what = y.what + " " + op.what;
                base(y.scalar)->onChanged(-1);
                m_MockCB.m_messages.clear();
                const int finds = y.mock->finds;
                const int sends = y.mock->sends();
                const bool neutral = op.run(*y.scalar, element);
                if (op.cells[kind] == 'S') {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), codesAndTexts(m_MockCB.m_messages));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, finds + (op.road == Read ? 1 : 0), y.mock->finds);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, sends + (op.road == Write ? 1 : 0), y.mock->sends());
                } else {
                    const bool write = op.road == Write;
                    const std::string from = write ? op.type : kKindNames[kind];
                    const std::string to = write ? kKindNames[kind] : op.type;
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(
                        what, Texts{"4 " + y.name + ": Cannot cast from '" + from + "' to '" + to + "'."},
                        codesAndTexts(m_MockCB.m_messages));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, finds, y.mock->finds);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, sends, y.mock->sends());
                    CPPUNIT_ASSERT_MESSAGE(what, neutral);
                }
            }
        }
    }

    // A value known to be the one written is not sent again; after a change
    // notice it is, because the value is unknown.
    void testEqualValueShortCut()
    {
        const struct {
            Kind kind;
            std::function<void(varnu::IScalarData&)> write;
        } cases[] = {
            {Double, [](varnu::IScalarData& s) { s.setValue(2.0); }},
            {Double, [](varnu::IScalarData& s) { s.setValue(2); }},
            {Int, [](varnu::IScalarData& s) { s.setValue(3); }},
            {Text, [](varnu::IScalarData& s) { s.setValue("hoi"); }},
            {LabelElement, [](varnu::IScalarData& s) { s.setValue("six"); }},
            {IntegerElement, [](varnu::IScalarData& s) { s.setValue(8); }},
        };
        for (const auto& c : cases) {
            const Opened y = openNew(c.kind);
            c.write(*y.scalar);
            c.write(*y.scalar);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(y.what, 1, y.mock->sends());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(y.what, 1, y.scalar->getCardinality());
            base(y.scalar)->onChanged(-1);
            c.write(*y.scalar);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(y.what, 2, y.mock->sends());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(y.what, 0, y.mock->finds);
            CPPUNIT_ASSERT_MESSAGE(y.what, y.mock->sent[0] == y.mock->sent[1]);
        }
        // The default written: the cardinality is 0 without asking the host;
        // empty() of a value known to be the default sends nothing.
        CountingScalar* mock = addMock(Double, "Z");
        varnu::IScalarData* scalar = m_Session->openScalar("Z");
        scalar->setValue(7);
        CPPUNIT_ASSERT_EQUAL(7.0, mock->sent.back().dval);
        CPPUNIT_ASSERT_EQUAL(int(DUVE::Value::Double), mock->sent.back().type);
        scalar->setValue(0.0);
        CPPUNIT_ASSERT_EQUAL(0, scalar->getCardinality());
        scalar->empty();
        CPPUNIT_ASSERT_EQUAL(2, mock->sends());
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);
    }

    void testNaNIsAlwaysSent()
    {
        CountingScalar* mock = addMock(Double, "Y");
        varnu::IScalarData* scalar = m_Session->openScalar("Y");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        scalar->setValue(nan);
        scalar->setValue(nan);
        CPPUNIT_ASSERT_EQUAL(2, mock->sends());
        CPPUNIT_ASSERT(std::isnan(mock->sent.back().dval));
        CPPUNIT_ASSERT_EQUAL(1, scalar->getCardinality());
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);
        // A NaN from the host is no cached equal either.
        scalar->setValue(1.0);
        CPPUNIT_ASSERT_EQUAL(3, mock->sends());
    }

    // Only the tagged member travels: a text or element write goes out with
    // its own tag, whatever tag the host's answers carried (here none, for
    // value and default alike).
    void testWriteAfterTagZeroAnswer()
    {
        const struct {
            Kind kind;
            std::function<void(varnu::IScalarData&)> write;
            int tag;
            std::function<bool(const DUVE::Value&)> arrived;
        } cases[] = {
            {Text, [](varnu::IScalarData& s) { s.setValue("hello"); }, DUVE::Value::String,
             [](const DUVE::Value& v) { return v.sval == "hello"; }},
            {LabelElement, [](varnu::IScalarData& s) { s.setValue("six"); }, DUVE::Value::Element,
             [](const DUVE::Value& v) { return v.ival == 6; }},
            {LabelElement, [](varnu::IScalarData& s) { s.empty(); }, DUVE::Value::Element,
             [](const DUVE::Value& v) { return v.ival == 0; }},
        };
        for (const auto& c : cases) {
            const std::string name = "Y" + std::to_string(m_opened++);
            const std::string what = name + " " + kKindNames[c.kind];
            CountingScalar* mock = addMock(c.kind, name.c_str());
            mock->value.type = DUVE::Value::None;
            mock->valueTag = DUVE::Value::None;
            varnu::IScalarData* scalar = m_Session->openScalar(name.c_str());
            // Unknown: every write goes out.
            base(scalar)->onChanged(-1);
            c.write(*scalar);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, mock->sends());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.tag, mock->sent.back().type);
            CPPUNIT_ASSERT_MESSAGE(what, c.arrived(mock->sent.back()));
        }
    }

    // A text scalar refuses a null text before anything happens; the label
    // element scalar takes it as the empty element.
    void testNullText()
    {
        userIgnoreError();
        CountingScalar* text = addMock(Text, "Y");
        CountingScalar* label = addMock(LabelElement, "E");
        varnu::IScalarData* y = m_Session->openScalar("Y");
        varnu::IScalarData* e = m_Session->openScalar("E");
        y->setValue(static_cast<const char*>(nullptr));
        CPPUNIT_ASSERT_EQUAL(Texts{"4 Y: The text is a null pointer."}, codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(0, text->sends());
        CPPUNIT_ASSERT(!SessionTestAccess::dirty(*m_Session));
        CPPUNIT_ASSERT_EQUAL(std::string("whatup"), y->asString());

        e->setValue(static_cast<const char*>(nullptr));
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(1, label->sends());
        CPPUNIT_ASSERT_EQUAL(0, label->sent.back().ival);
        CPPUNIT_ASSERT_EQUAL(0, e->getCardinality());
    }

    // Reads are allowed; every write, empty() included, is refused before
    // anything is sent or marked.
    void testReadOnly()
    {
        initSparse1D(false, false);
        initInt1D(false, "SubInt");
        userIgnoreError();
        for (int kind = 0; kind < kKinds; ++kind) {
            const Opened y = openNew(static_cast<Kind>(kind), true);
            const std::string& what = y.what;
            varnu::IScalarData* scalar = y.scalar;
            m_MockCB.m_messages.clear();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, scalar->getCardinality());
            std::string text;
            int value = 0;
            double number = 0;
            if (kind == Text || kind == LabelElement)
                scalar->getValue(text);
            else if (kind == Double)
                scalar->getValue(number);
            else
                scalar->getValue(value);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(0), m_MockCB.m_messages.size());

            scalar->empty();
            switch (kind) {
            case Double:
                scalar->setValue(1.0);
                break;
            case Int:
            case IntegerElement:
                scalar->setValue(8);
                break;
            default:
                scalar->setValue("three");
            }
            const std::string refused = "4 " + y.name + ": Write attempt on read only data.";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (Texts{refused, refused}), codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, y.mock->sends());
        }
        CPPUNIT_ASSERT(!SessionTestAccess::dirty(*m_Session));
    }

    // The host refuses a write and keeps its value: the messages reach the
    // call-back and the scalar stays marked written, but its cache does not
    // claim the refused value. The next read asks the host; the same write
    // again is sent, not taken for "no change".
    void testRefusedWriteStaysWritten()
    {
        const struct {
            Kind kind;
            std::function<void(varnu::IScalarData&)> write;
            std::function<std::string(varnu::IScalarData&)> read;
            const char* held;
            const char* written;
        } cases[] = {
            {Double, [](varnu::IScalarData& s) { s.setValue(4.0); },
             [](varnu::IScalarData& s) { return std::to_string(s.asDouble()); }, "5.700000", "4.000000"},
            {Int, [](varnu::IScalarData& s) { s.setValue(3); },
             [](varnu::IScalarData& s) { return std::to_string(s.asInt()); }, "7", "3"},
            {Text, [](varnu::IScalarData& s) { s.setValue("hoi"); }, [](varnu::IScalarData& s) { return s.asString(); },
             "whatup", "hoi"},
            {LabelElement, [](varnu::IScalarData& s) { s.setValue("six"); },
             [](varnu::IScalarData& s) { return s.asString(); }, "ten", "six"},
            {IntegerElement, [](varnu::IScalarData& s) { s.setValue(8); },
             [](varnu::IScalarData& s) { return std::to_string(s.asInt()); }, "6", "8"},
        };
        userIgnoreError();
        for (const auto& c : cases) {
            const Opened y = openNew(c.kind);
            const std::string& what = y.what;
            m_MockCB.m_messages.clear();
            y.mock->refuseWrites = true;
            c.write(*y.scalar);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"666 " + y.name + ": muhahahahahaha"},
                                         codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_MESSAGE(what, SessionTestAccess::dirty(*m_Session));

            const int finds = y.mock->finds;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(c.held), c.read(*y.scalar));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, finds + 1, y.mock->finds);

            // Failed again, then taken: each attempt is sent.
            c.write(*y.scalar);
            y.mock->refuseWrites = false;
            c.write(*y.scalar);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 3, y.mock->sends());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(c.written), c.read(*y.scalar));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(2), m_MockCB.m_messages.size());
        }
    }

    // A read that fails leaves the argument alone, the cardinality at -1,
    // and the as operations on the value last known.
    void testReadsAfterHandledFailure()
    {
        const struct {
            Kind kind;
            std::function<std::string(varnu::IScalarData&)> asRead;
            std::function<std::string(varnu::IScalarData&)> getRead;
            const char* known;
        } cases[] = {
            {Double, [](varnu::IScalarData& s) { return std::to_string(s.asDouble()); },
             [](varnu::IScalarData& s) {
                 double d = -1;
                 s.getValue(d);
                 return d == -1 ? std::string("-1") : std::to_string(d);
             },
             "5.700000"},
            {Int, [](varnu::IScalarData& s) { return std::to_string(s.asInt()); },
             [](varnu::IScalarData& s) { int i = -1; s.getValue(i); return std::to_string(i); }, "7"},
            {Text, [](varnu::IScalarData& s) { return s.asString(); },
             [](varnu::IScalarData& s) { std::string t("-1"); s.getValue(t); return t; }, "whatup"},
            {LabelElement, [](varnu::IScalarData& s) { return std::to_string(numberOf(s.asElement())); },
             [](varnu::IScalarData& s) { std::string t("-1"); s.getValue(t); return t; }, "10"},
        };
        userIgnoreError();
        for (const auto& c : cases) {
            const Opened y = openNew(c.kind);
            const std::string& what = y.what;
            CountingScalar* mock = y.mock;
            varnu::IScalarData* scalar = y.scalar;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(c.known), c.asRead(*scalar));
            base(scalar)->onChanged(-1);
            mock->throwOnFind = true;
            m_MockCB.m_messages.clear();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(c.known), c.asRead(*scalar));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("-1"), c.getRead(*scalar));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, -1, scalar->getCardinality());
            const std::string lost = "7 " + y.name + ".find: no reply";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (Texts{lost, lost, lost}), codesAndTexts(m_MockCB.m_messages));
            // The host answers again: the value is fetched once more.
            mock->throwOnFind = false;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, scalar->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 4, mock->finds);
        }
    }

    // A text the session's encoding cannot carry, at the opening or at a
    // fetch, fails each read of it (code 5), which asks the host again; the
    // count answers 1 without the text (it is not the default the session
    // holds) and keeps it until a change notice. Only where the default did
    // not arrive either can the count not be told, and fails so. A text the
    // encoding carries again reads as always. The part of a default received
    // before the encoding failed ("pre") is never written nor compared with:
    // empty() fails alone and sends nothing, and after a write the count
    // asks the host; a default received whole is written and compared with.
    void testCountOfATextNotCarried()
    {
        const std::string notCarried = ": The text cannot be carried by the session's character encoding UTF-8.";
        const struct {
            const char* what;
            int uncarriedAtInit;
            bool changeNotice;
            int count;
        } cases[] = {
            {"the value's text at the opening", CountingScalar::UncarriedValue, false, 1},
            {"the value's text at a fetch", CountingScalar::UncarriedNone, true, 1},
            {"the default's text at the opening", CountingScalar::UncarriedDefault, false, -1},
        };
        userIgnoreError();
        for (const auto& c : cases) {
            const std::string name = "Y" + std::to_string(m_opened++);
            CountingScalar* mock = addMock(Text, name.c_str());
            mock->uncarriedAtInit = static_cast<decltype(mock->uncarriedAtInit)>(c.uncarriedAtInit);
            mock->uncarriedAtFind = true;
            varnu::IScalarData* scalar = m_Session->openScalar(name.c_str());
            CPPUNIT_ASSERT_MESSAGE(c.what, scalar);
            if (c.changeNotice)
                base(scalar)->onChanged(-1);
            m_MockCB.m_messages.clear();
            const Texts failed{"5 " + name + notCarried};
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.count, scalar->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.count < 0 ? failed : Texts(), codesAndTexts(m_MockCB.m_messages));
            // Kept: a second count asks nothing.
            const int finds = mock->finds;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.count, scalar->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, finds, mock->finds);
            m_MockCB.m_messages.clear();
            // Each read asks, and fails alone; none answers the part read.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(), scalar->asString());
            std::string text("-1");
            scalar->getValue(text);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("-1"), text);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, (Texts{failed[0], failed[0]}), codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, finds + 2, mock->finds);
            m_MockCB.m_messages.clear();
            // The host's text is one the encoding carries again: after a
            // change notice the count asks.
            mock->uncarriedAtFind = false;
            base(scalar)->onChanged(-1);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, scalar->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("whatup"), scalar->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts(), codesAndTexts(m_MockCB.m_messages));

            const bool defaultLost = c.count < 0;
            const int sends = mock->sends();
            const int findsBefore = mock->finds;
            scalar->empty();
            if (defaultLost) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts{failed[0]}, codesAndTexts(m_MockCB.m_messages));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, sends, mock->sends());
                // The cache as it was: no find.
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, scalar->getCardinality());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("whatup"), scalar->asString());
            } else {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts(), codesAndTexts(m_MockCB.m_messages));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, sends + 1, mock->sends());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(), mock->sent.back().sval);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, scalar->getCardinality());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, findsBefore, mock->finds);
            m_MockCB.m_messages.clear();
            // The host's default is "": each text written differs from it,
            // "pre" too.
            for (const char* text : {"x", "pre"}) {
                const std::string what = std::string(c.what) + ", " + text + " written";
                scalar->setValue(text);
                const int findsAfterWrite = mock->finds;
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, scalar->getCardinality());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, findsAfterWrite + (defaultLost ? 1 : 0), mock->finds);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(text), scalar->asString());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(text), mock->sent.back().sval);
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts(), codesAndTexts(m_MockCB.m_messages));
            scalar->close();
        }
    }

    // The element object carries the host's number from the first read on,
    // without a find; after a change notice a read fetches the new value.
    void testElementReads()
    {
        CountingScalar* labelMock = addMock(LabelElement, "E");
        CountingScalar* intMock = addMock(IntegerElement, "I");
        varnu::IScalarData* e = m_Session->openScalar("E");
        varnu::IScalarData* i = m_Session->openScalar("I");
        CPPUNIT_ASSERT_EQUAL(ElNr(10), numberOf(e->asElement()));
        CPPUNIT_ASSERT_EQUAL(std::string("ten"), e->asString());
        CPPUNIT_ASSERT_EQUAL(6, i->asInt());
        CPPUNIT_ASSERT_EQUAL(0, labelMock->finds + intMock->finds);

        varnu::IElement* target = e->createElementValue();
        e->getValue(target);
        CPPUNIT_ASSERT_EQUAL(ElNr(10), numberOf(target));

        intMock->value.ival = duzo4rar::integerElNr(8);
        base(i)->onChanged(-1);
        int value = 0;
        i->getValue(value);
        CPPUNIT_ASSERT_EQUAL(8, value);
        CPPUNIT_ASSERT_EQUAL(1, intMock->finds);
        CPPUNIT_ASSERT_EQUAL(duzo4rar::integerElNr(8), numberOf(i->asElement()));

        // An element of another root set is reported by that element.
        userIgnoreError();
        varnu::IElement* foreign = i->createElementValue();
        e->getValue(foreign);
        CPPUNIT_ASSERT_EQUAL(Texts{"4 SubInt: The elements are not compatible."}, codesAndTexts(m_MockCB.m_messages));
        e->getValue(static_cast<varnu::IElement*>(nullptr));
        CPPUNIT_ASSERT_EQUAL(std::string("E: The elements are not compatible."), m_MockCB.m_messages.back().text);
    }

    // An element number the range's element space does not name (beyond
    // its table, a hole of it, or below 0), whether the opening or a later
    // fetch answers it, is refused with code 9 and never looked up, by
    // every read and by the count, which the opening or the fetch made
    // known but which checks the number as the reads do; the element object
    // keeps what it held.
    void testHostNumberOutsideTheLabelTable()
    {
        userIgnoreError();
        for (const int answered : {999, 18, -5}) {
            const std::string n = std::to_string(answered);
            CountingScalar* opened = addMock(LabelElement, ("E" + n).c_str());
            opened->value.ival = answered;
            varnu::IScalarData* e = m_Session->openScalar(("E" + n).c_str());
            CountingScalar* fetched = addMock(LabelElement, ("F" + n).c_str());
            varnu::IScalarData* f = m_Session->openScalar(("F" + n).c_str());
            CPPUNIT_ASSERT_EQUAL(std::string("ten"), f->asString());
            fetched->value.ival = answered;
            base(f)->onChanged(-1);
            const struct {
                const char* what;
                varnu::IScalarData* scalar;
                ElNr held;
            } cases[] = {{"the opening's answer", e, duzo4rar::UnassignedElementNr}, {"a fetch's answer", f, 10}};
            for (const auto& c : cases) {
                const std::string what = std::string(c.what) + " " + n;
                m_MockCB.m_messages.clear();
                const std::string name = c.scalar->getName();
                CPPUNIT_ASSERT_MESSAGE(what, c.scalar->asString().empty());
                const varnu::IElement* element = c.scalar->asElement();
                std::string label = "untouched";
                c.scalar->getValue(label);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("untouched"), label);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, -1, c.scalar->getCardinality());
                const std::string refused = "9 " + name + ": The host answered the element number " + n +
                                            ", which the range set 'T0' does not know.";
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(4, refused), codesAndTexts(m_MockCB.m_messages));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.held, numberOf(element));
            }
        }
    }

    // This session deleted the value's label from the root set and has not
    // sent the delete: the host still holds the value, and the scalar takes
    // it, by the opening and by a fetch, without a message.
    void testLabelWhoseDeleteIsUnsent()
    {
        userIgnoreError();
        CountingScalar* mock = addMock(LabelElement, "E");
        varnu::IScalarData* fetched = m_Session->openScalar("E");
        varnu::ISetData* s0 = m_Session->openSet("S0");
        CPPUNIT_ASSERT(s0->contains("ten"));
        s0->remove("ten");
        CountingScalar* other = addMock(LabelElement, "F");
        varnu::IScalarData* opened = m_Session->openScalar("F");
        base(fetched)->onChanged(-1);
        const int finds = mock->finds;
        for (varnu::IScalarData* scalar : {opened, fetched}) {
            const std::string name = scalar->getName();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, ElNr(10), numberOf(scalar->asElement()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, Texts(), codesAndTexts(m_MockCB.m_messages));
        }
        CPPUNIT_ASSERT_EQUAL(finds + 1, mock->finds);
        CPPUNIT_ASSERT_EQUAL(0, other->finds);
        CPPUNIT_ASSERT(!s0->contains("ten"));
    }

    // empty() sends the default unless the value is known to be it.
    void testElementEmpty()
    {
        CountingScalar* mock = addMock(LabelElement, "E");
        varnu::IScalarData* e = m_Session->openScalar("E");
        base(e)->onChanged(-1);
        e->empty();
        CPPUNIT_ASSERT_EQUAL(1, mock->sends());
        CPPUNIT_ASSERT_EQUAL(0, mock->sent.back().ival);
        CPPUNIT_ASSERT_EQUAL(0, e->getCardinality());
        CPPUNIT_ASSERT_EQUAL(ElNr(0), numberOf(e->asElement()));
        e->empty();
        CPPUNIT_ASSERT_EQUAL(1, mock->sends());
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);
    }

    // An element value that holds a label new to the host is realised before
    // the write: the host receives the label's real number, never the
    // temporary one.
    void testElementNewToTheHostIsRealisedFirst()
    {
        initSparse1D(false, false);
        const struct {
            const char* what;
            std::function<void(varnu::IScalarData&)> write;
        } cases[] = {
            {"an element", [](varnu::IScalarData& s) {
                 varnu::IElement* element = s.createElementValue();
                 element->add("newlabel");
                 CPPUNIT_ASSERT(duzo4rar::isTemporaryElNr(numberOf(element)));
                 s.setValue(static_cast<const varnu::IElement*>(element));
                 CPPUNIT_ASSERT_EQUAL(numberOf(s.asElement()), numberOf(element));
             }},
            {"a label", [this](varnu::IScalarData& s) {
                 m_Session->openSet("T0")->add("another");
                 s.setValue("another");
             }},
        };
        for (const auto& c : cases) {
            const Opened y = openNew(LabelElement);
            CountingScalar* mock = y.mock;
            varnu::IScalarData* scalar = y.scalar;
            c.write(*scalar);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, mock->sends());
            const int sent = mock->sent.back().ival;
            CPPUNIT_ASSERT_MESSAGE(c.what, sent > 20);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, sent, numberOf(scalar->asElement()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::temporaryCount(*m_Session));
        }
    }

    // A failed initialisation leaves nothing behind: no registered scalar,
    // no element object, no range set held open; the host's object is
    // closed once.
    void testFailedInitLeavesNothing()
    {
        initSparse1D(false, false);
        userIgnoreError();
        const struct {
            const char* what;
            Kind kind;
            // Makes the mock fail.
            std::function<void(CountingScalar&)> fail;
            const char* message;
            int closes;
            // Whether the range set was opened and closed again.
            bool rangeClosed;
        } cases[] = {
            {"double init", Double, [](CountingScalar& m) { m.failInit = true; }, "666 Y0: muhahahahahaha", 1, false},
            {"element init", LabelElement, [](CountingScalar& m) { m.failInit = true; }, "666 Y1: muhahahahahaha", 1,
             true},
            {"element range", LabelElement, [](CountingScalar& m) { m.setDefaultError(); },
             "666 Session: muhahahahahaha", 0, false},
        };
        for (const auto& c : cases) {
            const std::string name = "Y" + std::to_string(m_opened++);
            CountingScalar* mock = addMock(c.kind, name.c_str());
            c.fail(*mock);
            const size_t data = SessionTestAccess::dataCount(*m_Session);
            const size_t elements = SessionTestAccess::elementCount(*m_Session);
            m_MockCB.m_messages.clear();
            m_T0->closed = false;
            CPPUNIT_ASSERT_MESSAGE(c.what, !m_Session->openScalar(name.c_str()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts{c.message}, codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.closes, mock->closes);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, data, SessionTestAccess::dataCount(*m_Session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, elements, SessionTestAccess::elementCount(*m_Session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.rangeClosed, m_T0->closed);
        }
    }

    // Closed alone, an element scalar closes its host object once, ends its
    // element object and gives its range back: the range closes unless the
    // application holds it.
    void testCloseAlone()
    {
        CountingScalar* mock = addMock(LabelElement, "E");
        const size_t data = SessionTestAccess::dataCount(*m_Session);
        const size_t elements = SessionTestAccess::elementCount(*m_Session);
        varnu::IScalarData* e = m_Session->openScalar("E");
        CPPUNIT_ASSERT_EQUAL(elements + 1, SessionTestAccess::elementCount(*m_Session));
        e->close();
        CPPUNIT_ASSERT_EQUAL(1, mock->closes);
        CPPUNIT_ASSERT_EQUAL(elements, SessionTestAccess::elementCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(data, SessionTestAccess::dataCount(*m_Session));
        CPPUNIT_ASSERT(m_T0->closed);

        // Held by the application, the range stays open; the scalar's element
        // values live on until the session closes.
        varnu::ISetData* t0 = m_Session->openSet("T0");
        e = m_Session->openScalar("E");
        e->createElementValue();
        e->close();
        CPPUNIT_ASSERT_EQUAL(2, mock->closes);
        CPPUNIT_ASSERT(!m_T0->closed);
        CPPUNIT_ASSERT_EQUAL(10, t0->getCardinality());
        // The session ends the rest (tearDown) without a word to the host.
        e = m_Session->openScalar("E");
        CPPUNIT_ASSERT(e->asElement());
    }

    // A write is reported by the next updateData(changed) even without a
    // change from the host; the host's own change notice makes the next read
    // ask again.
    void testUpdateDataReportsWrites()
    {
        CountingScalar* mock = addMock(Double, "Y");
        varnu::IScalarData* scalar = m_Session->openScalar("Y");
        std::vector<varnu::IData*> changed;
        m_Session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed.empty());
        scalar->setValue(1.5);
        m_MockSession->changedData.clear();
        m_Session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed == std::vector<varnu::IData*>{scalar});
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);

        changed.clear();
        m_Session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed.empty());
        // The host changed it on its own; a procedure run, say, makes the
        // session ask.
        mock->value = DUVE::Value(2.5);
        m_MockSession->setChanged("Y");
        m_Session->setDirty();
        m_Session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed == std::vector<varnu::IData*>{scalar});
        CPPUNIT_ASSERT_EQUAL(2.5, scalar->asDouble());
        CPPUNIT_ASSERT_EQUAL(1, mock->finds);
    }

private:
    // Names handed out by openNew.
    int m_opened;
};

CPPUNIT_TEST_SUITE_REGISTRATION(ScalarTest);
