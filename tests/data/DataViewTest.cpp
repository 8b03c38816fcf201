// The double and integer data views: what each value kind answers and
// refuses, the checks of tuples and of read-only data, flush(), the index
// domains, and the cached cardinality.
#include "DataTestSupport.h"

#include "SessionTestSupport.h"

#include "data/MultiDimView.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/LabelElementSpace.h"
#include "testhost/BaseSetTestAccess.h"

#include <functional>
#include <tuple>

using DataTest::ForeignTuple;
using DataTest::RecordingData;
using DataTest::Texts;
using DataTest::codesAndTexts;
using duzo4rar::MultiDimAdmin;
using duzo4rar::SessionTestAccess;

namespace {

// One refused operation and the cast message it reports.
struct CastCase {
    const char* message;
    std::function<void(varnu::IDataView&, varnu::ITuple*, const varnu::Tuple&)> call;
};

} // namespace

class DataViewTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(DataViewTest);
    CPPUNIT_TEST(testRefusedKindsSendNothing);
    CPPUNIT_TEST(testIntegerView);
    CPPUNIT_TEST(testDoubleViewTakesIntegers);
    CPPUNIT_TEST(testInsertAddsMissingLabels);
    CPPUNIT_TEST(testTuplesTheViewsRefuse);
    CPPUNIT_TEST(testUnsetPositionsNameNoTuple);
    CPPUNIT_TEST(testReadsThroughAPositionWithoutElement);
    CPPUNIT_TEST(testReadsThroughAPositionOutsideItsDomain);
    CPPUNIT_TEST(testTuplesOverOtherRootSetsAreRefused);
    CPPUNIT_TEST(testLabelsWithANullCharacterAreRefused);
    CPPUNIT_TEST(testTuplesOfAnotherHostAreRefused);
    CPPUNIT_TEST(testTuplesOfAnotherSessionOnTheSameProject);
    CPPUNIT_TEST(testOneRuleForAnotherSessionsElementsAndTuples);
    CPPUNIT_TEST(testReadOnlyData);
    CPPUNIT_TEST(testFlushAnswersWhetherItSent);
    CPPUNIT_TEST(testIndexDomainsAndTupleChecks);
    CPPUNIT_TEST(testCardinalityIsCachedUntilAWrite);
    CPPUNIT_TEST_SUITE_END();

public:
    // Every operation of a kind the view does not hold reports the cast
    // error (code 4) and its neutral value, and reaches the host neither
    // with a read nor with a write.
    void testRefusedKindsSendNothing()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        MultiDimAdmin* ints = openIntData2D("I");
        varnu::ITuple* pTuple = p->createTuple();
        varnu::ITuple* iTuple = ints->createTuple();
        const std::string strings[] = {"a"};
        const char* texts[] = {"a"};
        const double doubles[] = {1.0};
        const struct {
            const char* what;
            varnu::IDataView* view;
            varnu::ITuple* tuple;
            std::vector<CastCase> cases;
        } views[] = {
            {"double view", p, pTuple,
             {{"4 P: Cannot cast from 'double' to 'int'.",
               [](varnu::IDataView& v, varnu::ITuple* t, const varnu::Tuple&) { CPPUNIT_ASSERT_EQUAL(0, v.getInt(t)); }},
              {"4 P: Cannot cast from 'double' to 'int'.",
               [](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple& t) { CPPUNIT_ASSERT_EQUAL(0, v.getInt(t)); }},
              {"4 P: Cannot cast from 'double' to 'varnu::IElement'.",
               [](varnu::IDataView& v, varnu::ITuple* t, const varnu::Tuple&) { CPPUNIT_ASSERT(!v.getElement(t)); }},
              {"4 P: Cannot cast from 'double' to 'const char*'.",
               [](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple& t) { CPPUNIT_ASSERT(!v.getString(t)); }},
              {"4 P: Cannot cast from 'varnu::IElement' to 'double'.",
               [](varnu::IDataView& v, varnu::ITuple* t, const varnu::Tuple&) {
                   v.setValue(t, static_cast<const varnu::IElement*>(nullptr));
               }},
              {"4 P: Cannot cast from 'const char*' to 'double'.",
               [](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple& t) { v.setValue(t, "a"); }},
              {"4 P: Cannot cast from 'const char*' to 'double'.",
               [](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple& t) { v.insert(t, "a", true); }},
              {"4 P: Cannot cast from 'const char*' to 'double'.",
               [&texts](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple&) { v.setValuesCMO(texts, 1); }},
              {"4 P: Cannot cast from 'std::string' to 'double'.",
               [&strings](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple&) { v.setValues(strings, 1); }},
              {"4 P: Cannot cast from 'double' to 'varnu::IElement'.",
               [](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple&) { CPPUNIT_ASSERT(!v.createElementValue()); }}}},
            {"integer view", ints, iTuple,
             {{"4 I: Cannot cast from 'int' to 'double'.",
               [](varnu::IDataView& v, varnu::ITuple* t, const varnu::Tuple&) { CPPUNIT_ASSERT_EQUAL(0.0, v.getDouble(t)); }},
              {"4 I: Cannot cast from 'double' to 'int'.",
               [](varnu::IDataView& v, varnu::ITuple* t, const varnu::Tuple&) { v.setValue(t, 2.5); }},
              {"4 I: Cannot cast from 'double' to 'int'.",
               [](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple& t) { v.insert(t, 2.5); }},
              {"4 I: Cannot cast from 'double' to 'int'.",
               [&doubles](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple&) { v.setValues(doubles, 1); }},
              {"4 I: Cannot cast from 'int' to 'const char*'.",
               [](varnu::IDataView& v, varnu::ITuple* t, const varnu::Tuple&) { CPPUNIT_ASSERT(!v.getString(t)); }},
              {"4 I: Cannot cast from 'varnu::IElement' to 'int'.",
               [](varnu::IDataView& v, varnu::ITuple*, const varnu::Tuple& t) {
                   v.insert(t, static_cast<const varnu::IElement*>(nullptr));
               }}}},
        };
        for (const auto& view : views) {
            for (const CastCase& c : view.cases) {
                const std::string what = std::string(view.what) + ": " + c.message;
                c.call(*view.view, view.tuple, labels("one", "uno", "en"));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{c.message}, codesAndTexts(m_MockCB.m_messages));
                m_MockCB.m_messages.clear();
            }
        }
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);
        CPPUNIT_ASSERT(!mainView(p).getBuffer() && !mainView(ints).getBuffer());
        pTuple->close();
        iTuple->close();
    }

    void testIntegerView()
    {
        MultiDimAdmin* ints = openIntData2D("I");
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Int, ints->getValueType());
        CPPUNIT_ASSERT_EQUAL(2, ints->getDimension());
        // The standard world's rows: (two, dos) holds 9, (nine, ocho) 4.
        varnu::Tuple tuple;
        tuple.add("two").add("dos");
        CPPUNIT_ASSERT_EQUAL(9, ints->getInt(tuple));
        varnu::ITuple* nine = ints->createTuple();
        nine->getElement(0)->setLabel("nine");
        nine->getElement(1)->setLabel("ocho");
        CPPUNIT_ASSERT_EQUAL(4, ints->getInt(nine));
        ints->setValue(nine, -7);
        ints->insert(tuple, 12, false);
        CPPUNIT_ASSERT_EQUAL(2, mainView(ints).getBuffer()->getCard());
        // 4 bytes per position and 4 per value.
        CPPUNIT_ASSERT_EQUAL(2 * 12, mainView(ints).getBuffer()->getMemSizeInUse());
        nine->close();
    }

    void testDoubleViewTakesIntegers()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        p->setValue(labels("one", "uno", "en"), 3);
        p->insert(labels("two", "dos", "tre"), 4, false);
        p->sync();
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT(std::vector<double>({3.0, 4.0}) == mock->flushes[0].doubles);
        CPPUNIT_ASSERT(std::vector<int>({1, 1, 1, 2, 2, 3}) == mock->flushes[0].tuples);
    }

    // insert adds the integers and labels that a domain set lacks (a
    // pending set insert) whatever addIfMissing says; setValue refuses them.
    void testInsertAddsMissingLabels()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        MultiDimAdmin* ints = openIntData2D("I");
        varnu::Tuple twoPositions;
        twoPositions.add("ten").add("diez");
        ints->insert(twoPositions, 7, false);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::BaseSet*>(m_Session->openSet("T0"))->contains("ten"));
        CPPUNIT_ASSERT_EQUAL(1, mainView(ints).getBuffer()->getCard());

        p->setValue(labels("eleven", "uno", "en"), 1.0);
        CPPUNIT_ASSERT_EQUAL(Texts{"5 T0: The label 'eleven' does not exist in the root set."},
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(!mainView(p).getBuffer());
    }

    // Tuples of another implementation, null ones, ones with fewer positions
    // than the view and unassigned ones fail with code 4 on every road, and
    // nothing is buffered or asked.
    void testTuplesTheViewsRefuse()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        MultiDimAdmin* ints = openIntData2D("I");
        ForeignTuple foreign(3);
        varnu::ITuple* shortTuple = ints->createTuple();
        shortTuple->getElement(0)->setLabel("one");
        shortTuple->getElement(1)->setLabel("uno");
        varnu::ITuple* unassigned = p->createTuple();
        duzo4rar::Tuple* onePosition = createTuple1D();
        onePosition->getElement(0)->setLabel("one");
        const char* const notOurs = "4 P: The tuple was not made by this library.";
        const char* const tooShort = "4 Tuple: The index is too high.";
        expectMessages({
            {"read, foreign", [&] { CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(&foreign)); }, notOurs},
            {"read, null", [&] { CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(static_cast<varnu::ITuple*>(nullptr))); },
             notOurs},
            {"read, short", [&] { CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(shortTuple)); }, tooShort},
            {"integer read, short", [&] { CPPUNIT_ASSERT_EQUAL(0, ints->getInt(onePosition)); }, tooShort},
            {"integer read, foreign", [&] { CPPUNIT_ASSERT_EQUAL(0, ints->getInt(&foreign)); },
             "4 I: The tuple was not made by this library."},
            {"write, foreign", [&] { p->setValue(&foreign, 1.0); }, notOurs},
            {"write, short", [&] { p->setValue(shortTuple, 1.0); }, tooShort},
            {"integer write, short", [&] { ints->setValue(onePosition, 1); }, tooShort},
            {"write, unassigned", [&] { p->setValue(unassigned, 1.0); }, "4 P: Invalid tuple."},
            {"tupleValid, short", [&] { CPPUNIT_ASSERT(!p->tupleValid(shortTuple)); }, tooShort},
            {"wrong dimension", [&] { p->setValue(varnu::Tuple(2), 1.0); },
             "4 Tuple: The dimension of the tuple (2) does not match the dimension of the data (3).\n"},
        });
        CPPUNIT_ASSERT(!mainView(ints).getBuffer());
        onePosition->close();
        CPPUNIT_ASSERT(!mainView(p).getBuffer());
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);
        shortTuple->close();
        unassigned->close();
    }

    // A varnu::Tuple with unset positions names no tuple: its reads, writes
    // and inserts are refused as an invalid tuple, on a fresh view and after
    // a read whose tuple the view still holds, and nothing is asked or
    // buffered.
    void testUnsetPositionsNameNoTuple()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        MultiDimAdmin* ints = openIntData2D("I");
        varnu::Tuple partial(3);
        partial.set(0, "one");
        varnu::Tuple partial2D(2);
        partial2D.set(1, "uno");
        // An insert is refused before it adds anything to a domain set.
        varnu::Tuple partialNew(3);
        partialNew.set(0, "nuevo");
        const char* const invalid = "4 P: Invalid tuple.";
        const std::vector<DataTest::Call> calls = {
            {"read", [&] { CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(partial)); }, invalid},
            {"write", [&] { p->setValue(partial, 5.0); }, invalid},
            {"write of an integer", [&] { p->setValue(partial, 5); }, invalid},
            {"insert", [&] { p->insert(partial, 5.0); }, invalid},
            {"insert of a new label", [&] { p->insert(partialNew, 5.0); }, invalid},
            {"integer read", [&] { CPPUNIT_ASSERT_EQUAL(0, ints->getInt(partial2D)); }, "4 I: Invalid tuple."},
            {"integer insert", [&] { ints->insert(partial2D, 5, true); }, "4 I: Invalid tuple."},
        };
        // On a fresh view, then after reads whose tuples the views keep.
        for (int round = 0; round < 2; ++round) {
            expectMessages(calls);
            p->getDouble(labels("one", "dos", "tre"));
            varnu::Tuple full2D;
            full2D.add("two").add("uno");
            ints->getInt(full2D);
            CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        }
        CPPUNIT_ASSERT_EQUAL(2, mock->finds);
        CPPUNIT_ASSERT(!const_cast<varnu::ISetData*>(p->getIndexDomain(0))->contains("nuevo"));
        CPPUNIT_ASSERT(!mainView(p).getBuffer() || mainView(p).getBuffer()->getCard() == 0);
        CPPUNIT_ASSERT(!mainView(ints).getBuffer() || mainView(ints).getBuffer()->getCard() == 0);
    }

    // A tuple with a position that holds no element (a fresh one, or one
    // whose setLabel was refused) names no tuple: every read through it
    // reports code 4 "Invalid tuple." before it answers its neutral value,
    // as a write does, with a call-back that returns and with the default
    // one that throws; nothing is asked of the host. The iterator's search
    // likewise.
    void testReadsThroughAPositionWithoutElement()
    {
        RecordingData<3>* mock;
        MultiDimAdmin *p, *ints, *texts, *ep;
        std::tie(mock, p, ints, texts, ep) = openEveryKind();
        varnu::IIterator* it = p->createIterator(4);
        CPPUNIT_ASSERT(texts && ep && it && it->next());
        std::vector<varnu::ITuple*> made;
        // tuples[0]: fresh; tuples[1]: the first position refused a label.
        auto tuplesOf = [&](MultiDimAdmin* data, std::vector<const char*> labels) {
            varnu::ITuple* fresh = data->createTuple();
            varnu::ITuple* refused = data->createTuple();
            userIgnoreError();
            for (size_t i = 0; i < labels.size(); ++i)
                refused->getElement(static_cast<int>(i))->setLabel(labels[i]);
            refused->getElement(0)->setLabel("nosuch");
            CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
            m_MockCB.m_messages.clear();
            made.push_back(fresh);
            made.push_back(refused);
            return std::vector<varnu::ITuple*>{fresh, refused};
        };
        const std::vector<varnu::ITuple*> p3 = tuplesOf(p, {"one", "uno", "en"});
        const std::vector<varnu::ITuple*> i2 = tuplesOf(ints, {"one", "uno"});
        const std::vector<varnu::ITuple*> s2 = tuplesOf(texts, {"one", "uno"});
        const std::vector<varnu::ITuple*> e2 = tuplesOf(ep, {"one", "uno"});
        auto search = dynamic_cast<duzo4rar::MultiDimIterator*>(it);
        const struct {
            const char* what;
            std::function<bool(varnu::ITuple*)> read; // whether it answered the neutral value
            const std::vector<varnu::ITuple*>& tuples;
            const char* message;
        } reads[] = {
            {"double", [&](varnu::ITuple* t) { return p->getDouble(t) == 0.0; }, p3, "4 P: Invalid tuple."},
            {"integer", [&](varnu::ITuple* t) { return ints->getInt(t) == 0; }, i2, "4 I: Invalid tuple."},
            {"string", [&](varnu::ITuple* t) { return !texts->getString(t); }, s2, "4 S: Invalid tuple."},
            {"element", [&](varnu::ITuple* t) { return !ep->getElement(t); }, e2, "4 EP: Invalid tuple."},
            {"element's label", [&](varnu::ITuple* t) { return !ep->getString(t); }, e2, "4 EP: Invalid tuple."},
            {"iterator's search", [&](varnu::ITuple* t) { return !search->lowerBound(t); }, p3, "4 P: Invalid tuple."},
        };
        for (const auto& r : reads) {
            for (size_t k = 0; k < r.tuples.size(); ++k) {
                const std::string what = std::string(r.what) + (k == 0 ? ", fresh tuple" : ", refused label");
                userIgnoreError();
                m_MockCB.m_messages.clear();
                CPPUNIT_ASSERT_MESSAGE(what, r.read(r.tuples[k]));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{r.message}, codesAndTexts(m_MockCB.m_messages));
                // The default call-back throws the same message.
                m_Session->setCallBack(nullptr);
                std::string thrown;
                try {
                    r.read(r.tuples[k]);
                } catch (const varnu::InvalidUseException& e) {
                    thrown = e.what();
                }
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(r.message).substr(2), thrown);
            }
        }
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);
        // The iterator stands where it stood.
        userIgnoreError();
        m_MockCB.m_messages.clear();
        CPPUNIT_ASSERT(it->tuple());
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        for (varnu::ITuple* t : made)
            t->close();
        it->close();
    }

    // A tuple position whose setLabel was refused because the root set holds
    // the label but the position's domain set does not ("ten" added to S0,
    // not to T0) still holds that element: a read through it names no tuple
    // of the view, as a varnu::Tuple holding the same labels does not. Every
    // read road refuses it (code 5, naming the position, the label and the
    // set) before anything is flushed or asked, and answers its neutral
    // value; the default call-back throws the same text.
    void testReadsThroughAPositionOutsideItsDomain()
    {
        RecordingData<3>* mock;
        MultiDimAdmin *p, *ints, *texts, *ep;
        std::tie(mock, p, ints, texts, ep) = openEveryKind();
        CPPUNIT_ASSERT(texts && ep);
        m_Session->openSet("S0")->add("ten");
        m_Session->openSet("S1")->add("diez");
        std::vector<varnu::ITuple*> made;
        // A tuple of data at labels, whose position outside takes "ten" (or
        // "diez"), which its set refuses.
        auto outside = [&](MultiDimAdmin* data, std::vector<const char*> labels, int position) {
            varnu::ITuple* tuple = data->createTuple();
            userIgnoreError();
            for (size_t i = 0; i < labels.size(); ++i)
                tuple->getElement(static_cast<int>(i))->setLabel(labels[i]);
            tuple->getElement(position)->setLabel(position == 0 ? "ten" : "diez");
            CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
            m_MockCB.m_messages.clear();
            made.push_back(tuple);
            return tuple;
        };
        const std::string ten = "Position 0 of the tuple holds 'ten', which is not in the set 'T0'.";
        const std::string diez = "Position 1 of the tuple holds 'diez', which is not in the set 'T1'.";
        varnu::ITuple* p0 = outside(p, {"one", "uno", "en"}, 0);
        varnu::ITuple* p1 = outside(p, {"one", "uno", "en"}, 1);
        varnu::ITuple* i1 = outside(ints, {"one", "uno"}, 1);
        varnu::ITuple* s0 = outside(texts, {"one", "uno"}, 0);
        varnu::ITuple* e1 = outside(ep, {"one", "uno"}, 1);
        const struct {
            const char* what;
            std::function<bool()> read; // whether it answered the neutral value
            std::string message;
        } reads[] = {
            {"double, first position", [&] { return p->getDouble(p0) == 0.0; }, "5 P: " + ten},
            {"double, second position", [&] { return p->getDouble(p1) == 0.0; }, "5 P: " + diez},
            {"integer", [&] { return ints->getInt(i1) == 0; }, "5 I: " + diez},
            {"string", [&] { return !texts->getString(s0); }, "5 S: " + ten},
            {"element", [&] { return !ep->getElement(e1); }, "5 EP: " + diez},
            {"element's label", [&] { return !ep->getString(e1); }, "5 EP: " + diez},
        };
        for (const auto& r : reads) {
            userIgnoreError();
            m_MockCB.m_messages.clear();
            CPPUNIT_ASSERT_MESSAGE(r.what, r.read());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, Texts{r.message}, codesAndTexts(m_MockCB.m_messages));
            m_Session->setCallBack(nullptr);
            std::string thrown;
            try {
                r.read();
            } catch (const varnu::RuntimeException& e) {
                thrown = e.what();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, r.message.substr(2), thrown);
        }
        CPPUNIT_ASSERT_EQUAL(0, mock->finds);
        // The same tuple reads once its set holds the label.
        userIgnoreError();
        m_MockCB.m_messages.clear();
        p0->getElement(0)->setLabel("one");
        CPPUNIT_ASSERT(p->getDouble(p0) == p->getDouble(labels("one", "uno", "en")));
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(2, mock->finds);
        for (varnu::ITuple* t : made)
            t->close();
    }

    // A library tuple over other root sets than a view's (a view of P that
    // fixes its first position is over T1 x T2; I, S and EP are over T0 x
    // T1) holds numbers that name other elements there, or none. Every road
    // that takes one refuses it at the call, with code 5 naming the first
    // such position, as a read of a position outside its domain set is
    // refused: the writes of every value kind, the reads, an iterator's
    // search and getTuple; tupleValid answers false. Nothing is buffered,
    // asked or sent, and the same roads take a tuple over their own root
    // sets.
    void testTuplesOverOtherRootSetsAreRefused()
    {
        RecordingData<3>* mock;
        MultiDimAdmin *p, *ints, *texts, *ep;
        std::tie(mock, p, ints, texts, ep) = openEveryKind();
        CPPUNIT_ASSERT(texts && ep);
        userIgnoreError();
        varnu::IFilter* filter = DataTest::fixedFilter(p, {"one"});
        varnu::IDataView* slice = p->openView(filter);
        filter->close();
        varnu::ITuple* overT1T2 = slice->createTuple();
        overT1T2->getElement(0)->setLabel("uno");
        overT1T2->getElement(1)->setLabel("en");
        varnu::ITuple* overT0T1 = ints->createTuple();
        overT0T1->getElement(0)->setLabel("one");
        overT0T1->getElement(1)->setLabel("uno");
        varnu::IElement* value = ep->createElementValue();
        value->setLabel("en");
        varnu::IIterator* values = ints->createIterator(4);
        CPPUNIT_ASSERT(values && values->next());
        varnu::ITuple* current = values->createTuple();
        auto search = dynamic_cast<duzo4rar::MultiDimIterator*>(values);
        CPPUNIT_ASSERT(search);
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        const int finds = mock->finds;

        const std::string uno = "Position 0 of the tuple holds 'uno', which is not in the set 'T0'.";
        const std::string one = "Position 0 of the tuple holds 'one', which is not in the set 'T1'.";
        const std::string slicePosition = "5 P: " + one;
        const std::string intsPosition = "5 I: " + uno;
        const std::string textsPosition = "5 S: " + uno;
        const std::string epPosition = "5 EP: " + uno;
        expectMessages({
            {"a view's double write", [&] { slice->setValue(overT0T1, 1.0); }, slicePosition.c_str()},
            {"a view's int write", [&] { slice->setValue(overT0T1, 2); }, slicePosition.c_str()},
            {"an integer write", [&] { ints->setValue(overT1T2, 3); }, intsPosition.c_str()},
            {"a text write", [&] { texts->setValue(overT1T2, "x"); }, textsPosition.c_str()},
            {"an element write", [&] { ep->setValue(overT1T2, value); }, epPosition.c_str()},
            {"an element write by label", [&] { ep->setValue(overT1T2, "en"); }, epPosition.c_str()},
            {"a view's read", [&] { CPPUNIT_ASSERT_EQUAL(0.0, slice->getDouble(overT0T1)); }, slicePosition.c_str()},
            {"an integer read", [&] { CPPUNIT_ASSERT_EQUAL(0, ints->getInt(overT1T2)); }, intsPosition.c_str()},
            {"a text read", [&] { CPPUNIT_ASSERT(!texts->getString(overT1T2)); }, textsPosition.c_str()},
            {"an element read", [&] { CPPUNIT_ASSERT(!ep->getElement(overT1T2)); }, epPosition.c_str()},
            {"an iterator's getTuple", [&] { values->getTuple(overT1T2); }, intsPosition.c_str()},
            {"an iterator's search", [&] { CPPUNIT_ASSERT(!search->lowerBound(overT1T2)); }, intsPosition.c_str()},
            {"tupleValid", [&] { CPPUNIT_ASSERT(!ints->tupleValid(overT1T2)); }, nullptr},
            {"an iterator's tupleValid", [&] { CPPUNIT_ASSERT(!values->tupleValid(overT1T2)); }, nullptr},
        });
        for (MultiDimAdmin* data : {p, ints, texts, ep})
            CPPUNIT_ASSERT(!mainView(data).getBuffer());
        CPPUNIT_ASSERT(!bufferOf(slice));
        CPPUNIT_ASSERT_EQUAL("uno", std::string(overT1T2->getElement(0)->getLabel()));
        CPPUNIT_ASSERT_EQUAL(finds, mock->finds);

        // Their own root sets pass every road.
        expectMessages({
            {"a view's write", [&] { slice->setValue(overT1T2, 1.0); }, nullptr},
            {"an integer write", [&] { ints->setValue(overT0T1, 3); }, nullptr},
            {"an iterator's getTuple", [&] { values->getTuple(current); }, nullptr},
            {"tupleValid", [&] { CPPUNIT_ASSERT(ints->tupleValid(overT0T1)); }, nullptr},
        });
        CPPUNIT_ASSERT(bufferOf(slice) && mainView(ints).getBuffer());
        current->close();
        values->close();
        value->close();
        overT0T1->close();
        overT1T2->close();
        slice->close();
    }

    // A varnu::Tuple keeps a label given as a std::string whole, a null
    // character in it too; the library takes labels up to their first, so
    // every road that translates such a tuple refuses it (code 4, naming it
    // whole) before any position is looked up: a view's read, write and
    // insert, and an iterator's search. Nothing is asked, buffered or added.
    void testLabelsWithANullCharacterAreRefused()
    {
        RecordingData<3>* mock;
        MultiDimAdmin *p, *ints, *texts, *ep;
        std::tie(mock, p, ints, texts, ep) = openEveryKind();
        userIgnoreError();
        varnu::Tuple cut;
        cut.add(std::string("one\0zzz", 7)).add("uno");
        varnu::Tuple cutLast(2);
        cutLast.set(0, "one");
        cutLast.set(1, std::string("uno\0", 4));
        varnu::IIterator* values = ints->createIterator(4);
        auto search = dynamic_cast<duzo4rar::MultiDimIterator*>(values);
        CPPUNIT_ASSERT(search);
        varnu::ISetData* t0 = m_Session->openSet("T0");
        const int cardinality = t0->getCardinality();
        expectMessages({
            {"a read", [&] { CPPUNIT_ASSERT_EQUAL(0, ints->getInt(cut)); },
             "4 I: The label 'one\\x00zzz' holds a null character."},
            {"a write", [&] { ints->setValue(cutLast, 1); }, "4 I: The label 'uno\\x00' holds a null character."},
            {"an insert", [&] { ints->insert(cut, 1, true); },
             "4 I: The label 'one\\x00zzz' holds a null character."},
            {"a search", [&] { CPPUNIT_ASSERT(!search->lowerBound(cut)); },
             "4 I: The label 'one\\x00zzz' holds a null character."},
        });
        CPPUNIT_ASSERT(!mainView(ints).getBuffer());
        CPPUNIT_ASSERT_EQUAL(cardinality, t0->getCardinality());
        t0->close();
        values->close();
    }

    // A tuple of another session holds that session's element numbers: every
    // entry that takes a tuple refuses it with code 4 (those that answer
    // whether a tuple fits answer false), and nothing is asked, buffered or
    // written into it.
    // Session A works on a host of its own (an identical world): the numbers
    // of its tuples and elements may name other elements here, so every use
    // of them is refused and nothing reaches the host.
    void testTuplesOfAnotherHostAreRefused()
    {
        userIgnoreError();
        // Session A on a host of its own, the same world.
        DataTest::ScopedFixture scoped;
        DataTest::DataFixture& a = scoped.fixture;
        RecordingData<3>* aMock = nullptr;
        MultiDimAdmin* aP = a.openData3D("P", aMock);
        varnu::ITuple* fromA = aP->createTuple();
        fromA->setTuple(labels("one", "dos", "tre"));
        varnu::ITuple* pairFromA = a.openIntData2D("I")->createTuple();
        varnu::Tuple twoUno;
        twoUno.add("two").add("uno");
        pairFromA->setTuple(twoUno);
        CPPUNIT_ASSERT(fromA->isValid() && pairFromA->isValid());
        a.m_MockSession->addData(a.getMockElementData2D("EP", false, "T2"), &a.m_RunState);
        varnu::IElement* elementOfA = a.m_Session->openMultiDim("EP")->createElementValue();
        elementOfA->setLabel("tre");

        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        MultiDimAdmin* ints = openIntData2D("I");
        varnu::IDataView* view = openFullView(p);
        varnu::IIterator* it = p->createIterator(4);
        CPPUNIT_ASSERT(it->next());
        m_MockSession->addData(getMockElementData2D("EP", false, "T2"), &m_RunState);
        varnu::IMultiDimData* ep = m_Session->openMultiDim("EP");
        varnu::IIterator* epIt = ep->createIterator(4);
        CPPUNIT_ASSERT(epIt->next());
        varnu::IScalarDataView* scalar = DataTest::scalarView(p, {"one", "dos", "tre"});
        varnu::ITuple* noPositionsFromA = DataTest::scalarView(aP, {"one", "dos", "tre"})->createTuple();
        CPPUNIT_ASSERT(scalar && noPositionsFromA);
        const double before = scalar->asDouble();
        const int finds = mock->finds;

        const char* const refused = "4 P: The tuple belongs to another session.";
        expectMessages({
            {"read", [&] { CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(fromA)); }, refused},
            {"write", [&] { p->setValue(fromA, 4242.0); }, refused},
            {"write of an integer", [&] { p->setValue(fromA, 4242); }, refused},
            {"tupleValid", [&] { CPPUNIT_ASSERT(!p->tupleValid(fromA)); }, refused},
            {"tupleCompatible", [&] { CPPUNIT_ASSERT(!p->tupleCompatible(fromA)); }, nullptr},
            {"integer read", [&] { CPPUNIT_ASSERT_EQUAL(0, ints->getInt(pairFromA)); },
             "4 I: The tuple belongs to another session."},
            {"integer write", [&] { ints->setValue(pairFromA, 4242); }, "4 I: The tuple belongs to another session."},
            {"opened view's read", [&] { CPPUNIT_ASSERT_EQUAL(0.0, view->getDouble(fromA)); }, refused},
            {"opened view's write", [&] { view->setValue(fromA, 4242.0); }, refused},
            {"iterator's getTuple", [&] { it->getTuple(fromA); }, refused},
            {"iterator's tupleValid", [&] { CPPUNIT_ASSERT(!it->tupleValid(fromA)); }, refused},
            {"iterator's lowerBound",
             [&] { CPPUNIT_ASSERT(!dynamic_cast<duzo4rar::MultiDimIterator*>(it)->lowerBound(fromA)); }, refused},
            {"element value", [&] { ep->setValue(twoUno, elementOfA); },
             "4 EP: The element belongs to another session."},
            {"element iterator's getValue", [&] { epIt->getValue(elementOfA); },
             "4 EP: The element belongs to another session."},
            {"scalar view's read", [&] { CPPUNIT_ASSERT_EQUAL(0.0, scalar->getDouble(noPositionsFromA)); }, refused},
            {"scalar view's write", [&] { scalar->setValue(noPositionsFromA, 4242.0); }, refused},
            {"scalar view's tupleValid", [&] { CPPUNIT_ASSERT(!scalar->tupleValid(noPositionsFromA)); }, nullptr},
            {"scalar view's tupleCompatible", [&] { CPPUNIT_ASSERT(!scalar->tupleCompatible(noPositionsFromA)); },
             nullptr},
        });
        CPPUNIT_ASSERT_EQUAL(finds, mock->finds);
        CPPUNIT_ASSERT(!mainView(p).getBuffer() && !mainView(ints).getBuffer() && !bufferOf(view));
        CPPUNIT_ASSERT_EQUAL(before, scalar->asDouble());
        // The iterator wrote nothing into A's tuple.
        CPPUNIT_ASSERT_EQUAL(std::string("one"), std::string(fromA->getElement(0)->getLabel()));
        CPPUNIT_ASSERT_EQUAL(std::string("dos"), std::string(fromA->getElement(1)->getLabel()));
        CPPUNIT_ASSERT_EQUAL(std::string("tre"), std::string(elementOfA->getLabel()));
        CPPUNIT_ASSERT(!mainView(admin(ep)).getBuffer());
        CPPUNIT_ASSERT(it->next());
        it->close();
        view->close();
        scalar->close();
    }

    // Session B works on this session's host and project: its tuples and
    // elements that hold the host's numbers are used here as this session's
    // own are; one holding a temporary number (a label only B knows) or a
    // deleted one is refused, and nothing of it reaches the host.
    void testTuplesOfAnotherSessionOnTheSameProject()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        m_MockSession->addData(getMockElementData2D("EP", false, "T2"), &m_RunState);
        varnu::IMultiDimData* ep = m_Session->openMultiDim("EP");
        varnu::IScalarDataView* scalar = DataTest::scalarView(p, {"one", "dos", "tre"});
        varnu::ITuple* own = p->createTuple();
        own->setTuple(labels("one", "dos", "tre"));
        // Loaded before B opens the same sets on the host, whose answers then
        // go to B.
        CPPUNIT_ASSERT(p->tupleValid(own));
        const double value = p->getDouble(own);
        CPPUNIT_ASSERT(value != 0.0);

        std::unique_ptr<varnu::IConfig> config(SessionTest::quietConfig());
        TestSupport::CollectingCallBack bReports;
        duzo4rar::Session* b = SessionTest::newSession(config.get(), m_MockSession.get(), &bReports);
        struct Close {
            duzo4rar::Session* session;
            ~Close() { session->close(); }
        } closeB{b};
        m_MockSession->addData(makeData3D("Q"), &m_RunState);
        varnu::IMultiDimData* q = b->openMultiDim("Q");
        CPPUNIT_ASSERT(q);
        varnu::ITuple* fromB = q->createTuple();
        fromB->setTuple(labels("one", "dos", "tre"));
        varnu::ITuple* temporaryFromB = q->createTuple();
        temporaryFromB->setTuple(labels("one", "dos", "tre"));
        duzo4rar::LabelElementSpace* bS0 = dynamic_cast<duzo4rar::LabelElementSpace*>(b->getCreateElementSpace("S0"));
        CPPUNIT_ASSERT(bS0->obtainElement("brandnew"));
        dynamic_cast<duzo4rar::Tuple*>(temporaryFromB)->internalGetElement(0)->setElementNr(getStoredElement());
        duzo4rar::LabelElementSpace* bS2 = dynamic_cast<duzo4rar::LabelElementSpace*>(b->getCreateElementSpace("S2"));
        CPPUNIT_ASSERT(bS2->obtainElement("brandnew"));
        const duzo4rar::ElNr temporaryInS2 = getStoredElement();
        CPPUNIT_ASSERT(duzo4rar::isTemporaryElNr(temporaryInS2));
        varnu::ITuple* deletedFromB = q->createTuple();
        deletedFromB->setTuple(labels("one", "dos", "tre"));
        dynamic_cast<duzo4rar::Tuple*>(deletedFromB)->internalGetElement(1)->setElementNr(duzo4rar::DeletedElementNr);
        m_MockSession->addData(getMockElementData2D("EQ", false, "T2"), &m_RunState);
        varnu::IElement* elementOfB = b->openMultiDim("EQ")->createElementValue();
        elementOfB->setLabel("tre");
        varnu::IElement* temporaryOfB = b->openMultiDim("EQ")->createElementValue();
        dynamic_cast<duzo4rar::Element*>(temporaryOfB)->setElementNr(temporaryInS2);
        varnu::ITuple* noPositionsFromB = DataTest::scalarView(q, {"one", "dos", "tre"})->createTuple();
        CPPUNIT_ASSERT(bReports.received.empty());
        varnu::Tuple twoUno;
        twoUno.add("two").add("uno");

        const char* const refused = "4 P: The tuple belongs to another session.";
        const size_t flushes = mock->flushes.size();
        expectMessages({
            {"read", [&] { CPPUNIT_ASSERT_EQUAL(value, p->getDouble(fromB)); }, nullptr},
            {"tupleValid", [&] { CPPUNIT_ASSERT(p->tupleValid(fromB)); }, nullptr},
            {"write", [&] { p->setValue(fromB, 4242.0); }, nullptr},
            {"scalar view's read", [&] { CPPUNIT_ASSERT_EQUAL(value, scalar->getDouble(noPositionsFromB)); }, nullptr},
            {"element value", [&] { ep->setValue(twoUno, elementOfB); }, nullptr},
            {"read of a temporary number", [&] { CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(temporaryFromB)); }, refused},
            {"write of a temporary number", [&] { p->setValue(temporaryFromB, 1.0); }, refused},
            {"read of a deleted number", [&] { CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(deletedFromB)); }, refused},
            {"element value of a temporary number", [&] { ep->setValue(twoUno, temporaryOfB); },
             "4 EP: The element belongs to another session."},
        });
        // The one accepted write went out with the host's numbers, the same
        // as this session's own tuple holds.
        p->flush();
        CPPUNIT_ASSERT_EQUAL(flushes + 1, mock->flushes.size());
        std::vector<int> numbers;
        for (int i = 0; i < 3; ++i)
            numbers.push_back(dynamic_cast<duzo4rar::Tuple*>(own)->internalGetElement(i)->getElementNr());
        CPPUNIT_ASSERT_EQUAL(numbers, mock->flushes.back().tuples);
        CPPUNIT_ASSERT_EQUAL(std::vector<double>{4242.0}, mock->flushes.back().doubles);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT(bReports.received.empty());
        scalar->close();
    }

    // One rule wherever a tuple or an element of another session is taken:
    // B works on this session's host and project, and what it holds of the
    // host's numbers is taken as this session's own is; C works on another
    // project of the same host, and what it holds is refused (code 4, "The
    // tuple belongs to another session.", "The element belongs to another
    // session.") by reads and writes of an identifier, an element view, an
    // element scalar, a set's remove and an element's copy, and answered
    // false by tupleCompatible and a set's contains; nothing of C's reaches
    // the host.
    void testOneRuleForAnotherSessionsElementsAndTuples()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        m_MockSession->addData(getMockElementData2D("EP", false, "T2"), &m_RunState);
        varnu::IMultiDimData* ep = m_Session->openMultiDim("EP");
        duzo4rar::MockScalar* scalarMock = new duzo4rar::MockScalar("E", m_MockSession.get(), 5, "T2", false);
        m_MockSession->addData(scalarMock);
        varnu::IScalarData* e = m_Session->openScalar("E");
        varnu::ISetData* s2 = m_Session->openSet("S2");
        varnu::IElement* mine = s2->createElement();
        // Loaded before B and C open the same sets on the host, whose answers
        // then go to them.
        mine->setLabel("tre");
        const double value = p->getDouble(labels("one", "dos", "tre"));
        CPPUNIT_ASSERT(value != 0.0 && e && ep);
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));

        std::unique_ptr<varnu::IConfig> config(SessionTest::quietConfig());
        TestSupport::CollectingCallBack otherReports;
        struct Close {
            duzo4rar::Session* session;
            ~Close() { session->close(); }
        };
        duzo4rar::Session* b = SessionTest::newSession(config.get(), m_MockSession.get(), &otherReports);
        Close closeB{b};
        duzo4rar::Session* c = SessionTest::newSession(config.get(), m_MockSession.get(), &otherReports);
        Close closeC{c};
        c->openProject("another");
        struct Other {
            const char* what;
            varnu::ITuple* tuple;
            varnu::IElement* element;
            const char* tupleRefused;
            const char* elementRefused;
            const char* setRefused;
            const char* copyRefused;
        };
        auto of = [&](duzo4rar::Session* session, const char* q) {
            m_MockSession->addData(makeData3D(q), &m_RunState);
            varnu::ITuple* tuple = session->openMultiDim(q)->createTuple();
            tuple->setTuple(labels("one", "dos", "tre"));
            varnu::IElement* element = session->openSet("S2")->createElement();
            element->setLabel("fyra");
            return std::make_pair(tuple, element);
        };
        const auto fromB = of(b, "QB");
        const auto fromC = of(c, "QC");
        CPPUNIT_ASSERT(otherReports.received.empty());
        const char* const elementRefused = "4 S2: The element belongs to another session.";
        // C first: what it is refused leaves the scalar's "fem" (5); B's
        // "fyra" (4) goes through.
        const Other others[] = {
            {"C, another project", fromC.first, fromC.second, "4 P: The tuple belongs to another session.",
             "4 EP: The element belongs to another session.", elementRefused, elementRefused},
            {"B, the same project", fromB.first, fromB.second, nullptr, nullptr, nullptr, nullptr},
        };
        varnu::Tuple twoUno;
        twoUno.add("two").add("uno");
        duzo4rar::BaseSet& s2Set = dynamic_cast<duzo4rar::BaseSet&>(*s2);
        for (const Other& o : others) {
            const int finds = mock->finds;
            const bool taken = !o.tupleRefused;
            const std::string what = o.what;
            expectMessages({
                {"read", [&] { CPPUNIT_ASSERT_EQUAL_MESSAGE(what, taken ? value : 0.0, p->getDouble(o.tuple)); },
                 o.tupleRefused},
                {"write", [&] { p->setValue(o.tuple, 4242.0); }, o.tupleRefused},
                {"tupleCompatible", [&] { CPPUNIT_ASSERT_EQUAL_MESSAGE(what, taken, p->tupleCompatible(o.tuple)); },
                 nullptr},
                {"element value", [&] { ep->setValue(twoUno, o.element); }, o.elementRefused},
                {"element scalar", [&] { e->setValue(o.element); },
                 taken ? nullptr : "4 T2: The element belongs to another session."},
                {"contains", [&] { CPPUNIT_ASSERT_EQUAL_MESSAGE(what, taken, s2->contains(o.element)); }, nullptr},
                {"remove", [&] { s2->remove(o.element); }, o.setRefused},
                {"copy", [&] { mine->copy(o.element); }, o.copyRefused},
            });
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, finds + (taken ? 1 : 0), mock->finds);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, taken ? 4 : 5, scalarMock->value.ival);
            const duzo4rar::BufferBase* buffer = mainView(p).getBuffer();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, taken ? 1 : 0, buffer ? buffer->getCard() : 0);
            buffer = mainView(admin(ep)).getBuffer();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, taken ? 1 : 0, buffer ? buffer->getCard() : 0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::vector<duzo4rar::ElNr>(taken ? 1 : 0, 4),
                                         duzo4rar::BaseSetTestAccess::deletes(s2Set));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, duzo4rar::ElNr(taken ? 4 : 3), duzo4rar::Element::of(mine)->getElementNr());
            // Nothing of it goes to the host: the sets' answers go to B and C.
            // The clear brings back the label the pending delete hid.
            m_Session->clearBuffers();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(taken ? "fyra" : "fem"), e->asString());
            mine->setLabel("tre");
        }
        CPPUNIT_ASSERT(otherReports.received.empty());
    }

    // A write to data the host reports read-only fails before anything is
    // buffered or reserved.
    void testReadOnlyData()
    {
        userIgnoreError();
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock, &m_RunState, true);
        p->setValue(labels("one", "uno", "en"), 1.0);
        p->insert(labels("brandnew", "uno", "en"), 1.0);
        p->empty();
        CPPUNIT_ASSERT_EQUAL(Texts(3, "4 P: Write attempt on read only data."), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(!mainView(p).getBuffer());
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::bufferSize(*m_Session));
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
    }

    void testFlushAnswersWhetherItSent()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        CPPUNIT_ASSERT(!p->flush());
        p->setValue(labels("one", "uno", "en"), 1.0);
        CPPUNIT_ASSERT(p->flush());
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        // Still the writer, with an empty buffer.
        CPPUNIT_ASSERT(!p->flush());
        CPPUNIT_ASSERT(duzo4rar::MultiDimAdminTestAccess::writer(*p) == &mainView(p));
    }

    void testIndexDomainsAndTupleChecks()
    {
        userIgnoreError();
        RecordingData<3>* pMock = nullptr;
        RecordingData<3>* qMock = nullptr;
        MultiDimAdmin* p = openData3D("P", pMock);
        MultiDimAdmin* q = openData3D("Q", qMock);
        CPPUNIT_ASSERT(!p->getIndexDomain(-1));
        CPPUNIT_ASSERT(!p->getIndexDomain(3));
        CPPUNIT_ASSERT_EQUAL(Texts(2, "4 P: Not a correct dimension."), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(std::string("T2"), std::string(p->getIndexDomain(2)->getName()));

        varnu::ITuple* fromQ = q->createTuple();
        varnu::ITuple* twoPositions = openIntData2D("I")->createTuple();
        CPPUNIT_ASSERT(p->tupleCompatible(fromQ));
        CPPUNIT_ASSERT(!p->tupleCompatible(twoPositions));
        ForeignTuple foreign(3);
        CPPUNIT_ASSERT(!p->tupleCompatible(&foreign));
        fromQ->getElement(0)->setLabel("one");
        fromQ->getElement(1)->setLabel("uno");
        fromQ->getElement(2)->setLabel("en");
        CPPUNIT_ASSERT(p->tupleValid(fromQ));
        fromQ->getElement(2)->setEmpty();
        CPPUNIT_ASSERT(!p->tupleValid(fromQ));
        fromQ->close();
        twoPositions->close();
    }

    // The cached cardinality serves every read until a write of the
    // identifier is sent (onChanged(-1)), then the host is asked again.
    void testCardinalityIsCachedUntilAWrite()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        CPPUNIT_ASSERT_EQUAL(1, mock->cardinalityRequests);
        p->setValue(labels("one", "uno", "en"), 1.0);
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        CPPUNIT_ASSERT_EQUAL(2, mock->cardinalityRequests);
    }

private:
    // One identifier of every value kind, opened: P (double, three
    // positions, with its recording mock), I (integer), S (string) and EP
    // (element, range T2).
    std::tuple<RecordingData<3>*, MultiDimAdmin*, MultiDimAdmin*, MultiDimAdmin*, MultiDimAdmin*> openEveryKind()
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = openData3D("P", mock);
        MultiDimAdmin* ints = openIntData2D("I");
        m_MockSession->addData(getMockStringData2D("S", false), &m_RunState);
        MultiDimAdmin* texts = admin(m_Session->openMultiDim("S"));
        m_MockSession->addData(getMockElementData2D("EP", false, "T2"), &m_RunState);
        return {mock, p, ints, texts, admin(m_Session->openMultiDim("EP"))};
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(DataViewTest);
