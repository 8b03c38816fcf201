// Scalar data views (a filter fixing every position) and their iterator:
// what each value kind takes and gives, the single-writer rule around their
// synchronous writes, the tags they send, and the iterator's one position.
#include "DataTestSupport.h"

#include "data/BaseScalarDataView.h"
#include "data/Filter.h"
#include "data/ScalarViewIterator.h"
#include "sets/BaseSet.h"

#include <functional>
#include <string>

using DataTest::RecordingData;
using DataTest::Texts;
using DataTest::codesAndTexts;
using duzo4rar::MultiDimAdmin;
using DataTest::fixedFilter;
using DataTest::scalarView;

namespace {

// The host's view of a text identifier whose default is a text the session's
// encoding cannot carry (defaultLost): initScalar's reply fails after the
// default's tag and first part ("pre"), as the transport reads it, and with
// valueLost so does find's, the host's value then being such a text too.
class LostTextScalar : public DataTest::RecordingScalar {
public:
    LostTextScalar(DataTest::RecordingData<2>* parent, const DUVE::Filter& filter, const bool& defaultLost,
                   const bool& valueLost)
        : DataTest::RecordingScalar(parent, filter, parent->valueKind, parent->events, parent->scalarFinds,
                                    parent->scalarCloses, parent->nothingAnswered, parent->refuseScalarWrites,
                                    parent->scalarCloseGate, parent->scalarClosesAtGate),
          m_defaultLost(defaultLost), m_valueLost(valueLost)
    {
    }
    void initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& current, bool& readOnlyOut,
                    DUVE::Status& out) override
    {
        if (!m_defaultLost)
            return DataTest::RecordingScalar::initScalar(defaultValue, current, readOnlyOut, out);
        defaultValue.type = DUVE::Value::String;
        defaultValue.sval = "pre";
        throw TULK::TextConversionException("received string cannot be converted");
    }
    bool find(const std::vector<int>& tuple, DUVE::Valuerecord& current, DUVE::Status& out) override
    {
        const bool differs = DataTest::RecordingScalar::find(tuple, current, out);
        if (!m_valueLost)
            return differs;
        current.type = DUVE::Value::String;
        current.sval = "pre";
        throw TULK::TextConversionException("received string cannot be converted");
    }

private:
    const bool& m_defaultLost;
    const bool& m_valueLost;
};

class LostTextData : public DataTest::RecordingData<2> {
public:
    LostTextData(duzo4rar::MockSession* session, const char* name)
        : DataTest::RecordingData<2>(duzo4rar::RemoteStringMultiDim, session, name, false, duzo4rar::MockString)
    {
    }
    duzo4rar::MockBaseData* cutView(const DUVE::Filter& filter, DUVE::IDataCallBack* viewCallBack) override
    {
        for (int element : filter.elements) {
            if (element == duzo4rar::FreeElementNr)
                return DataTest::RecordingData<2>::cutView(filter, viewCallBack);
        }
        return new LostTextScalar(this, filter, defaultLost, valueLost);
    }

    bool defaultLost = false;
    bool valueLost = false;
};

} // namespace


class ScalarViewTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(ScalarViewTest);
    CPPUNIT_TEST(testFullyFixedFilterOpensAScalarView);
    CPPUNIT_TEST(testConversionTable);
    CPPUNIT_TEST(testTupleAndCountChecks);
    CPPUNIT_TEST(testWriteSendsAnotherViewsBufferFirst);
    CPPUNIT_TEST(testEmptyOfACachedDefaultWhileAnotherViewHoldsAWrite);
    CPPUNIT_TEST(testWritesCarryTheKindsTag);
    CPPUNIT_TEST(testRefusedWriteLeavesTheValueUnknown);
    CPPUNIT_TEST(testNewLabelReachesTheHostAsItsNumber);
    CPPUNIT_TEST(testHostNumberOutsideTheLabelTable);
    CPPUNIT_TEST(testDefaultTextNotCarried);
    CPPUNIT_TEST(testIteratorOverADefaultAndAnotherValue);
    CPPUNIT_TEST(testHiddenViewOfAnIteratorIsClosedOnce);
    CPPUNIT_TEST_SUITE_END();

public:
    // Read at once from the host's answer to the open, written back
    // synchronously; the other views forget their cached cardinality.
    void testFullyFixedFilterOpensAScalarView()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        const double stored = p->getDouble(labels("one", "dos", "tre"));
        varnu::IScalarDataView* view = scalarView(p, {"one", "dos", "tre"});
        CPPUNIT_ASSERT(view);
        CPPUNIT_ASSERT_EQUAL(varnu::DataType_Scalar, view->getType());
        CPPUNIT_ASSERT_EQUAL(0, view->getDimension());
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Double, view->getValueType());
        CPPUNIT_ASSERT_EQUAL(1, view->getCardinality());
        CPPUNIT_ASSERT_EQUAL(stored, view->asDouble());
        CPPUNIT_ASSERT_EQUAL(0, mock->scalarFinds);

        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        view->setValue(3.25);
        CPPUNIT_ASSERT_EQUAL(3.25, view->asDouble());
        CPPUNIT_ASSERT_EQUAL(3.25, view->getDouble(varnu::Tuple()));
        CPPUNIT_ASSERT_EQUAL(Texts{"set 1 3.25"}, mock->events);
        // The same value again sends nothing.
        view->setValue(3.25);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->events.size());
        const int cardinalityRequests = mock->cardinalityRequests;
        p->getCardinality();
        CPPUNIT_ASSERT_EQUAL(cardinalityRequests + 1, mock->cardinalityRequests);

        view->close();
        CPPUNIT_ASSERT_EQUAL(1, mock->scalarCloses);
        CPPUNIT_ASSERT_EQUAL(0, p->openViewCount());
    }

    // Every value kind against every operation family: a cell either
    // serves (no message) or reports its cast error.
    void testConversionTable()
    {
        userIgnoreError();
        initInt1D(false, "SubInt");
        RecordingData<3>* pMock = nullptr;
        varnu::IMultiDimData* p = openData3D("P", pMock);
        m_MockSession->addData(getMockStringData2D("SP", false), &m_RunState);
        m_MockSession->addData(getMockElementData2D("IE", false, "SubInt"), &m_RunState);
        m_MockSession->addData(getMockElementData2D("EP", false, "T2"), &m_RunState);
        varnu::IElement* four = m_Session->openSet("SubInt")->createElement();
        four->setIntLabel(4);
        varnu::IElement* tre = m_Session->openSet("T2")->createElement();
        tre->setLabel("tre");

        struct Kind {
            const char* name;
            varnu::IScalarDataView* view;
            varnu::IElement* element;
        };
        const Kind kinds[] = {
            {"P", scalarView(p, {"one", "dos", "tre"}), tre},
            {"I", scalarView(openIntData2D("I"), {"two", "dos"}), tre},
            {"SP", scalarView(m_Session->openMultiDim("SP"), {"two", "dos"}), tre},
            {"IE", scalarView(m_Session->openMultiDim("IE"), {"two", "dos"}), four},
            {"EP", scalarView(m_Session->openMultiDim("EP"), {"two", "dos"}), tre},
        };
        typedef std::function<void(varnu::IScalarDataView&, varnu::IElement*)> Call;
        const struct {
            const char* what;
            Call call;
            // Per kind (double, int, string, integer element, string
            // element): null where the kind serves the operation, else the
            // "from|to" of its cast error.
            const char* cells[5];
        } rows[] = {
            {"write double", [](varnu::IScalarDataView& v, varnu::IElement*) { v.setValue(2.5); },
             {nullptr, "double|int", "double|string", "double|integer element", "double|string element"}},
            {"write int", [](varnu::IScalarDataView& v, varnu::IElement*) { v.setValue(8); },
             {nullptr, nullptr, "int|string", nullptr, "int|string element"}},
            {"write element", [](varnu::IScalarDataView& v, varnu::IElement* e) { v.setValue(e); },
             {"IElement|double", "IElement|int", "IElement|string", nullptr, nullptr}},
            {"write text", [](varnu::IScalarDataView& v, varnu::IElement*) { v.setValues(&kTre, 1); },
             {"const char*|double", "const char*|int", nullptr, "const char*|integer element", nullptr}},
            {"asDouble", [](varnu::IScalarDataView& v, varnu::IElement*) { v.asDouble(); },
             {nullptr, "int|double", "string|double", "integer element|double", "string element|double"}},
            {"getInt", [](varnu::IScalarDataView& v, varnu::IElement*) { v.getInt(varnu::Tuple()); },
             {"double|int", nullptr, "string|int", nullptr, "string element|int"}},
            {"asElement", [](varnu::IScalarDataView& v, varnu::IElement*) { v.asElement(); },
             {"double|IElement", "int|IElement", "string|IElement", nullptr, nullptr}},
            {"asString", [](varnu::IScalarDataView& v, varnu::IElement*) { v.asString(); },
             {"double|std::string", "int|std::string", nullptr, "integer element|std::string", nullptr}},
            {"getString", [](varnu::IScalarDataView& v, varnu::IElement*) { v.getString(varnu::Tuple()); },
             {"double|const char*", "int|const char*", nullptr, "integer element|const char*", nullptr}},
            {"getValue(double&)",
             [](varnu::IScalarDataView& v, varnu::IElement*) {
                 double d = -1.0;
                 v.getValue(d);
             },
             {nullptr, "int|double", "string|double", "integer element|double", "string element|double"}},
            {"getValue(int&)",
             [](varnu::IScalarDataView& v, varnu::IElement*) {
                 int i = -1;
                 v.getValue(i);
             },
             {"double|int", nullptr, "string|int", nullptr, "string element|int"}},
            {"getValue(element)", [](varnu::IScalarDataView& v, varnu::IElement* e) { v.getValue(e); },
             {"double|varnu::IElement", "int|varnu::IElement", "string|varnu::IElement", nullptr, nullptr}},
            {"getValue(string&)",
             [](varnu::IScalarDataView& v, varnu::IElement*) {
                 std::string s;
                 v.getValue(s);
             },
             {"double|std::string", "int|std::string", nullptr, "integer element|std::string", nullptr}},
            {"createElementValue",
             [](varnu::IScalarDataView& v, varnu::IElement*) {
                 if (varnu::IElement* element = v.createElementValue())
                     element->close();
             },
             {"double|varnu::IElement", "int|varnu::IElement", "string|varnu::IElement", nullptr, nullptr}},
        };
        for (const auto& row : rows) {
            for (int k = 0; k < 5; ++k) {
                const std::string what = std::string(row.what) + " on " + kinds[k].name;
                CPPUNIT_ASSERT_MESSAGE(what, kinds[k].view);
                row.call(*kinds[k].view, kinds[k].element);
                Texts expected;
                if (const char* cell = row.cells[k]) {
                    const std::string pair(cell);
                    const size_t bar = pair.find('|');
                    expected.push_back(std::string("4 ") + kinds[k].name + ": Cannot cast from '" +
                                       pair.substr(0, bar) + "' to '" + pair.substr(bar + 1) + "'.");
                }
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, expected, codesAndTexts(m_MockCB.m_messages));
                m_MockCB.m_messages.clear();
            }
        }
        four->close();
        tre->close();
    }

    void testTupleAndCountChecks()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IScalarDataView* view = scalarView(p, {"one", "dos", "tre"});
        varnu::ITuple* wide = p->createTuple();
        varnu::ITuple* none = view->createTuple();
        const double two[] = {1.0, 2.0};
        const double one[] = {4.5};
        CPPUNIT_ASSERT(view->tupleValid(none) && view->tupleCompatible(none));
        CPPUNIT_ASSERT(!view->tupleValid(wide) && !view->tupleCompatible(wide));
        view->setValue(wide, 1.0);
        // The message names the identifier the application opened the view
        // on, never the view's own name ("P_0"), and the dimension given.
        view->getDouble(labels("one", "dos", "tre").add("x"));
        view->setValues(two, 2);
        CPPUNIT_ASSERT(!view->getIndexDomain(0));
        CPPUNIT_ASSERT(!view->flush());
        CPPUNIT_ASSERT_EQUAL(Texts({"4 P: scalar 'P': tuple dimension must be 0, not 3.\n",
                                    "4 P: scalar 'P': tuple dimension must be 0, not 4.\n",
                                    "4 P: Scalar views have 1 value.", "4 P: Scalar does not have an index-domain."}),
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->events.empty());
        // A null tuple names no position: refused (code 4) on every road
        // that takes one, answered false by the questions; nothing sent.
        m_MockCB.m_messages.clear();
        const varnu::ITuple* null = nullptr;
        CPPUNIT_ASSERT(!view->tupleValid(null) && !view->tupleCompatible(null));
        CPPUNIT_ASSERT_EQUAL(0.0, view->getDouble(null));
        view->setValue(null, 2.5);
        view->setValue(null, 3);
        CPPUNIT_ASSERT_EQUAL(Texts(3, "4 P: Invalid tuple."), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(mock->events.empty());
        view->setValuesCMO(one, 1);
        view->insert(varnu::Tuple(), 7, false);
        CPPUNIT_ASSERT_EQUAL(Texts({"set 1 4.5", "set 1 7"}), mock->events);
        wide->close();
        none->close();
    }

    // The buffered write of another view reaches the host before the
    // synchronous one, which could otherwise be overwritten by it.
    void testWriteSendsAnotherViewsBufferFirst()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IScalarDataView* view = scalarView(p, {"one", "dos", "tre"});
        p->setValue(labels("one", "dos", "tre"), 7.0);
        view->setValue(3.5);
        CPPUNIT_ASSERT_EQUAL(Texts({"flush", "set 1 3.5"}), mock->events);
        CPPUNIT_ASSERT(!duzo4rar::MultiDimAdminTestAccess::writer(*p));
        CPPUNIT_ASSERT_EQUAL(0, pending(p));
    }

    // The cached "equal to the default" is stale once another view wrote
    // the same position: that write goes first, and the default follows.
    void testEmptyOfACachedDefaultWhileAnotherViewHoldsAWrite()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IScalarDataView* view = scalarView(p, {"nine", "nueve", "nio"});
        CPPUNIT_ASSERT_EQUAL(0, view->getCardinality());
        p->setValue(labels("nine", "nueve", "nio"), 5.0);
        view->empty();
        CPPUNIT_ASSERT_EQUAL(Texts({"flush", "set 1 0"}), mock->events);
        CPPUNIT_ASSERT_EQUAL(0, view->getCardinality());
    }

    // A host answer without a value (tag 0) must not make the next write go
    // out untagged.
    void testWritesCarryTheKindsTag()
    {
        RecordingData<2>* ints = nullptr;
        RecordingData<2>* texts = nullptr;
        MultiDimAdmin* i = openRecorded(getMockIntData2D("I", false), ints);
        MultiDimAdmin* s = openRecorded(getMockStringData2D("SP", false), texts);
        ints->nothingAnswered = texts->nothingAnswered = true;
        scalarView(i, {"two", "dos"})->setValue(5);
        scalarView(s, {"two", "dos"})->setValue("abc");
        CPPUNIT_ASSERT_EQUAL(Texts{"set 2 5"}, ints->events);
        CPPUNIT_ASSERT_EQUAL(Texts{"set 5 abc"}, texts->events);
    }

    // A write the host refuses, by any of the write methods, leaves the
    // view's value unknown: the next read asks the host, which kept its
    // value, and the same write again is sent instead of being taken for
    // "no change" (empty() of a value known to be the default sends
    // nothing).
    void testRefusedWriteLeavesTheValueUnknown()
    {
        typedef std::function<void(varnu::IScalarDataView&, double)> Write;
        const struct {
            const char* what;
            Write write;
            // The write is empty(): it writes the default, 0.
            bool toDefault;
        } rows[] = {
            {"setValue", [](varnu::IScalarDataView& v, double x) { v.setValue(x); }, false},
            {"setValue at a tuple", [](varnu::IScalarDataView& v, double x) { v.setValue(varnu::Tuple(), x); },
             false},
            {"insert", [](varnu::IScalarDataView& v, double x) { v.insert(varnu::Tuple(), x); }, false},
            {"setValues", [](varnu::IScalarDataView& v, double x) { v.setValues(&x, 1); }, false},
            {"empty", [](varnu::IScalarDataView& v, double) { v.empty(); }, true},
        };
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        for (const auto& row : rows) {
            const std::string what = row.what;
            m_MockCB.m_messages.clear();
            mock->events.clear();
            // A view of its own: the host's view keeps the value it was
            // given, the identifier's.
            varnu::IScalarDataView* view = scalarView(p, {"one", "dos", "tre"});
            const double held = view->asDouble();
            CPPUNIT_ASSERT_MESSAGE(what, held != 0.0);
            const double written = row.toDefault ? 0.0 : held + 1.5;
            mock->refuseScalarWrites = true;
            row.write(*view, written);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"666 P: muhahahahahaha"}, codesAndTexts(m_MockCB.m_messages));

            const int finds = mock->scalarFinds;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, held, view->asDouble());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, view->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, finds + 1, mock->scalarFinds);
            // Refused again, then taken: each attempt is sent.
            row.write(*view, written);
            mock->refuseScalarWrites = false;
            row.write(*view, written);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(3), mock->events.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(3, mock->events[0]), mock->events);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, written, view->asDouble());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.toDefault ? 0 : 1, view->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(2), m_MockCB.m_messages.size());
            // Taken: the same write again sends nothing.
            row.write(*view, written);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(3), mock->events.size());
            view->close();
        }
    }

    // A label new to the root set gets a temporary number; the host
    // receives the number the realisation gave it.
    void testNewLabelReachesTheHostAsItsNumber()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* ep = openRecorded(getMockElementData2D("EP", false, "T2"), mock);
        varnu::IScalarDataView* view = scalarView(ep, {"two", "dos"});
        view->insert(varnu::Tuple(), "nuevo", true);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->events.size());
        const int sent = std::stoi(mock->events[0].substr(std::string("set 3 ").size()));
        CPPUNIT_ASSERT_MESSAGE(mock->events[0], mock->events[0].compare(0, 6, "set 3 ") == 0 && sent > 0);
        CPPUNIT_ASSERT_EQUAL(std::string("nuevo"), view->asString());
    }

    // An element number the range's element space does not name (beyond
    // the root set's label table, a hole of it, or below 0) is refused, not
    // looked up, by a scalar view and by the identifier's own element view.
    void testHostNumberOutsideTheLabelTable()
    {
        userIgnoreError();
        for (const int answered : {999, 17, -5}) {
            const std::string n = std::to_string(answered);
            const std::string name = "EP" + n;
            m_MockCB.m_messages.clear();
            RecordingData<2>* mock = nullptr;
            duzo4rar::MockData<2>* world = getMockElementData2D(name.c_str(), false, "T2");
            for (DUVE::Value& value : world->values)
                value.setElement(answered);
            MultiDimAdmin* ep = openRecorded(world, mock);
            varnu::IScalarDataView* view = scalarView(ep, {"two", "dos"});
            CPPUNIT_ASSERT_MESSAGE(n, !view->getString(varnu::Tuple()));
            varnu::Tuple twoDos;
            twoDos.add("two").add("dos");
            CPPUNIT_ASSERT_MESSAGE(n, !ep->getString(twoDos));
            CPPUNIT_ASSERT_MESSAGE(n, !ep->getElement(twoDos));
            const std::string refused =
                "9 " + name + ": The host answered the element number " + n + ", which the range set 'T2' does not know.";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(n, Texts(3, refused), codesAndTexts(m_MockCB.m_messages));
        }
    }

    // A text view whose default did not reach the session whole holds only
    // its first part ("pre"), which is never written nor compared with: its
    // empty() fails alone and sends nothing, a count after a write asks the
    // host, and after the identifier's empty the view counts 0 but each read
    // of it fails alone, and a write of any text is sent. A default received
    // whole is written and compared with.
    void testDefaultTextNotCarried()
    {
        userIgnoreError();
        for (const bool defaultLost : {false, true}) {
            const std::string name = defaultLost ? "SPLOST" : "SPWHOLE";
            const std::string what = name;
            const Texts failed{"5 " + name + ": The text cannot be carried by the session's character encoding UTF-8."};
            m_MockCB.m_messages.clear();
            Common::SmartPtr<duzo4rar::MockData<2> > world(getMockStringData2D(name.c_str(), false));
            LostTextData* mock = new LostTextData(m_MockSession.get(), name.c_str());
            mock->coordinates = world->coordinates;
            mock->values = world->values;
            mock->range = world->range;
            mock->domainNames = world->domainNames;
            mock->defaultLost = defaultLost;
            m_MockSession->addData(mock, &m_RunState);
            MultiDimAdmin* sp = admin(m_Session->openMultiDim(name.c_str()));
            varnu::IScalarDataView* view = scalarView(sp, {"two", "dos"});
            CPPUNIT_ASSERT_MESSAGE(what, view);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, view->getCardinality());
            const std::string held = view->asString();
            CPPUNIT_ASSERT_MESSAGE(what, !held.empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), codesAndTexts(m_MockCB.m_messages));

            // The host's default is "".
            int finds = mock->scalarFinds;
            view->empty();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, defaultLost ? failed : Texts(), codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, defaultLost ? Texts() : Texts{"set 5 "}, mock->events);
            // Without a find: the cache as it was, or the default.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, defaultLost ? 1 : 0, view->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, defaultLost ? held : std::string(), view->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, finds, mock->scalarFinds);
            m_MockCB.m_messages.clear();
            mock->events.clear();

            for (const char* text : {"x", "pre"}) {
                const std::string written = what + ", " + text + " written";
                view->setValue(text);
                finds = mock->scalarFinds;
                CPPUNIT_ASSERT_EQUAL_MESSAGE(written, 1, view->getCardinality());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(written, finds + (defaultLost ? 1 : 0), mock->scalarFinds);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(written, std::string(text), view->asString());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (Texts{"set 5 x", "set 5 pre"}), mock->events);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), codesAndTexts(m_MockCB.m_messages));
            mock->events.clear();

            // The identifier emptied: the host's value is the default.
            sp->empty();
            mock->valueLost = defaultLost;
            finds = mock->scalarFinds;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, view->getCardinality());
            std::string text("-1");
            view->getValue(text);
            const char* const got = view->getString(varnu::Tuple());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(), view->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, finds, mock->scalarFinds);
            if (defaultLost) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("-1"), text);
                CPPUNIT_ASSERT_MESSAGE(what, !got);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(3, failed[0]), codesAndTexts(m_MockCB.m_messages));
            } else {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(), text);
                CPPUNIT_ASSERT_MESSAGE(what, got && !*got);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), codesAndTexts(m_MockCB.m_messages));
            }
            m_MockCB.m_messages.clear();
            // "" is the cached value only where the default is: the write is
            // sent beside a default not received whole.
            mock->valueLost = false;
            view->setValue("");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, defaultLost ? Texts{"set 5 "} : Texts(), mock->events);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, view->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(), view->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), codesAndTexts(m_MockCB.m_messages));
            view->close();
            sp->close();
        }
    }

    void testIteratorOverADefaultAndAnotherValue()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        varnu::IScalarDataView* other = scalarView(p, {"one", "dos", "tre"});
        varnu::IScalarDataView* byDefault = scalarView(p, {"nine", "nueve", "nio"});
        const double stored = other->asDouble();

        varnu::IIterator* it = other->createIterator(100);
        CPPUNIT_ASSERT_EQUAL(0, it->getDimension());
        CPPUNIT_ASSERT_EQUAL(0, it->tuple()->getDimension());
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(stored, it->asDouble());
        CPPUNIT_ASSERT(!it->next());
        CPPUNIT_ASSERT_EQUAL(0.0, it->asDouble());
        it->reset();
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(0, it->asInt());
        it->close();

        varnu::IIterator* none = byDefault->createIterator(1);
        CPPUNIT_ASSERT(!none->next());
        none->asDouble();
        CPPUNIT_ASSERT_EQUAL(Texts({"4 P: Not currently on position.", "4 P: Cannot cast from 'double' to 'int'.",
                                    "4 P: Not currently on position."}),
                             codesAndTexts(m_MockCB.m_messages));
        // Left open: the view's close ends it.
        byDefault->close();
    }

    // The iterator of a filter fixing every position owns a hidden view;
    // closing the iterator closes that view on the host, and the
    // identifier's close does not touch it again.
    void testHiddenViewOfAnIteratorIsClosedOnce()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        const double stored = p->getDouble(labels("one", "dos", "tre"));
        varnu::IFilter* filter = fixedFilter(p, {"one", "dos", "tre"});
        DUVE::Filter hostFilter;
        duzo4rar::Filter* own = duzo4rar::Filter::of(filter);
        CPPUNIT_ASSERT_EQUAL(0, own->createDuveFilter(mainView(p).getDomainSets(), hostFilter));
        duzo4rar::ScalarViewIterator* it = p->createScalarIterator(own, hostFilter);
        filter->close();
        CPPUNIT_ASSERT(it->ownsView());
        CPPUNIT_ASSERT_EQUAL(0, p->openViewCount());
        CPPUNIT_ASSERT(it->next());
        CPPUNIT_ASSERT_EQUAL(stored, it->asDouble());
        it->close();
        CPPUNIT_ASSERT_EQUAL(1, mock->scalarCloses);

        // One left open ends with the identifier: the client closes only the
        // identifier's host object (whose close takes its views along), and
        // the view closed before is not closed again.
        filter = fixedFilter(p, {"two", "dos", "tre"});
        CPPUNIT_ASSERT(p->createScalarIterator(duzo4rar::Filter::of(filter), hostFilter));
        filter->close();
        CPPUNIT_ASSERT_EQUAL(1, mock->scalarCloses);
        p->close();
        CPPUNIT_ASSERT_EQUAL(1, mock->closes);
        CPPUNIT_ASSERT_EQUAL(2, mock->scalarCloses);
    }

private:
    static const char* const kTre;
};

const char* const ScalarViewTest::kTre = "tre";

CPPUNIT_TEST_SUITE_REGISTRATION(ScalarViewTest);
