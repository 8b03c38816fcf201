// The string and element views of multi-dimensional identifiers: reads by
// tuple, the string view's answer record, and the element inserts of both
// range kinds with the renumbering of a new label.
#include "DataTestSupport.h"

#include "data/Buffer.h"
#include "data/MultiDimView.h"
#include "sets/BaseSet.h"
#include "sets/ElementSpace.h"
#include "testhost/MockElementSpace.h"

#include <functional>
#include <string>

using DataTest::RecordingData;
using DataTest::Texts;
using DataTest::codesAndTexts;
using duzo4rar::MultiDimAdmin;

namespace {

varnu::Tuple pair(const char* first, const char* second)
{
    varnu::Tuple tuple;
    tuple.add(first).add(second);
    return tuple;
}

} // namespace

class ElementViewTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(ElementViewTest);
    CPPUNIT_TEST(testStringView);
    CPPUNIT_TEST(testStringReadWithoutAValue);
    CPPUNIT_TEST(testElementReads);
    CPPUNIT_TEST(testLabelTextsOutliveATableReload);
    CPPUNIT_TEST(testElementInserts);
    CPPUNIT_TEST(testElementOfAnotherRootSetIsRefused);
    CPPUNIT_TEST(testNewLabelValueAfterAWriterSwitch);
    CPPUNIT_TEST(testNewLabelValueWhoseRealisationTheSwitchAbandons);
    CPPUNIT_TEST_SUITE_END();

public:
    void testStringView()
    {
        userIgnoreError();
        m_MockSession->addData(getMockStringData2D("SP", false), &m_RunState);
        varnu::IMultiDimData* sp = m_Session->openMultiDim("SP");
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_String, sp->getValueType());
        const char* text = sp->getString(pair("two", "dos"));
        CPPUNIT_ASSERT(text && *text);
        sp->setValue(pair("two", "dos"), static_cast<const char*>(nullptr));
        sp->insert(pair("two", "dos"), static_cast<const char*>(nullptr), true);
        CPPUNIT_ASSERT_EQUAL(0.0, sp->getDouble(pair("two", "dos")));
        CPPUNIT_ASSERT_EQUAL(Texts({"4 SP: The text is a null pointer.", "4 SP: The text is a null pointer.",
                                    "4 SP: Cannot cast from 'string' to 'double'."}),
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(!mainView(admin(sp)).getBuffer());
        sp->setValue(pair("two", "dos"), "abc");
        CPPUNIT_ASSERT_EQUAL(1, mainView(admin(sp)).getBuffer()->getCard());
    }

    // The view reuses its answer record: an answer without a value must
    // not show the text of the read before.
    void testStringReadWithoutAValue()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* sp = openRecorded(getMockStringData2D("SP", false), mock);
        CPPUNIT_ASSERT(*sp->getString(pair("two", "dos")));
        mock->nothingAnswered = true;
        CPPUNIT_ASSERT_EQUAL(std::string(), std::string(sp->getString(pair("two", "dos"))));
    }

    // One element value object answers every read of a view.
    void testElementReads()
    {
        initInt1D(false, "SubInt");
        m_MockSession->addData(getMockElementData2D("EP", false, "T2"), &m_RunState);
        m_MockSession->addData(getMockElementData2D("IE", false, "SubInt"), &m_RunState);
        varnu::IMultiDimData* ep = m_Session->openMultiDim("EP");
        varnu::IMultiDimData* ie = m_Session->openMultiDim("IE");
        const varnu::IElement* first = ep->getElement(pair("two", "dos"));
        CPPUNIT_ASSERT(first);
        const std::string label = first->getLabel();
        CPPUNIT_ASSERT_EQUAL(label, std::string(ep->getString(pair("two", "dos"))));
        CPPUNIT_ASSERT(first == ep->getElement(pair("one", "uno")));
        const int number = dynamic_cast<const duzo4rar::Element*>(first)->getElementNr();
        CPPUNIT_ASSERT_EQUAL(number - duzo4rar::IntegerElNrOffset, ie->getInt(pair("one", "uno")));
        varnu::IElement* value = ie->createElementValue();
        CPPUNIT_ASSERT(value && value->isEmpty() == false);
        value->close();
    }

    // Label texts handed out by an element object, a label-range view and
    // an element iterator stay valid while the element, the view's value
    // and the iterator stand where they were: this session's new label and
    // updateData reload the range's label table under them.
    void testLabelTextsOutliveATableReload()
    {
        m_MockSession->addData(getMockElementData2D("EP", false, "T2"), &m_RunState);
        varnu::IMultiDimData* ep = m_Session->openMultiDim("EP");
        varnu::ISetData* t2 = m_Session->openSet("T2");
        varnu::IElement* element = t2->createElement();
        element->setLabel("tre");
        varnu::IIterator* iterator = ep->createIterator(4);
        CPPUNIT_ASSERT(iterator->next());
        const std::string iteratorLabel = iterator->asString();
        const std::string viewLabel = ep->getString(pair("two", "dos"));

        const std::string& elementText = element->asString();
        const char* elementPointer = element->getLabel();
        const std::string& iteratorText = iterator->asString();
        const char* iteratorPointer = iterator->asCString();
        const char* viewPointer = ep->getString(pair("two", "dos"));
        t2->add("nuevo");
        m_Session->updateData(0);
        // The new table is there: the label is known.
        CPPUNIT_ASSERT(t2->contains("nuevo"));

        CPPUNIT_ASSERT_EQUAL(std::string("tre"), elementText);
        CPPUNIT_ASSERT_EQUAL(std::string("tre"), std::string(elementPointer));
        CPPUNIT_ASSERT_EQUAL(iteratorLabel, iteratorText);
        CPPUNIT_ASSERT_EQUAL(iteratorLabel, std::string(iteratorPointer));
        CPPUNIT_ASSERT_EQUAL(viewLabel, std::string(viewPointer));
        CPPUNIT_ASSERT(!iteratorLabel.empty() && !viewLabel.empty());
        element->close();
        iterator->close();
    }

    // Inserts of both range kinds, refusals leaving the buffer alone; a new
    // label's temporary number is renumbered before the buffer goes out.
    // "EP" takes elements of "T2" (root "S2"). An element of another root
    // set ("S0") holds another root's number, which names another element
    // of the range ("four" is number 4, which is "fyra" in "S2"): every
    // write of it and an iterator's getValue into it are refused with code
    // 4 "The elements are not compatible.", nothing is buffered and the
    // element keeps its label. Elements of the root "S2" and of the subset
    // "T2" go through.
    void testElementOfAnotherRootSetIsRefused()
    {
        userIgnoreError();
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* ep = openRecorded(getMockElementData2D("EP", false, "T2"), mock);
        varnu::ISetData* s0 = m_Session->openSet("S0");
        varnu::IElement* four = s0->createElement();
        four->setLabel("four");
        varnu::IElement* five = s0->createElement();
        five->setLabel("five");
        varnu::IElement* ofRoot = m_Session->openSet("S2")->createElement();
        ofRoot->setLabel("fyra");
        varnu::IElement* ofSubset = m_Session->openSet("T2")->createElement();
        ofSubset->setLabel("fem");
        varnu::ITuple* tuple = ep->createTuple();
        tuple->setTuple(pair("two", "dos"));
        varnu::IIterator* it = ep->createIterator(4);
        CPPUNIT_ASSERT(it && it->next());
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        auto buffered = [&] {
            const duzo4rar::BufferBase* buffer = mainView(ep).getBuffer();
            return buffer ? buffer->getCard() : 0;
        };

        const char* const refused = "4 EP: The elements are not compatible.";
        expectMessages({
            {"setValue by tuple object", [&] { ep->setValue(tuple, four); }, refused},
            {"setValue by labels", [&] { ep->setValue(pair("two", "dos"), four); }, refused},
            {"insert", [&] { ep->insert(pair("two", "dos"), five); }, refused},
            {"iterator's getValue", [&] { it->getValue(four); }, refused},
        });
        CPPUNIT_ASSERT_EQUAL(0, buffered());
        CPPUNIT_ASSERT_EQUAL(std::string("four"), std::string(four->getLabel()));
        CPPUNIT_ASSERT_EQUAL(std::string("five"), std::string(five->getLabel()));

        expectMessages({
            {"an element of the root", [&] { ep->setValue(tuple, ofRoot); }, nullptr},
            {"an element of the subset", [&] { ep->insert(pair("two", "uno"), ofSubset); }, nullptr},
            {"iterator's getValue into the root's element", [&] { it->getValue(ofRoot); }, nullptr},
        });
        CPPUNIT_ASSERT_EQUAL(2, buffered());
        CPPUNIT_ASSERT_EQUAL(std::string(it->asElement()->getLabel()), std::string(ofRoot->getLabel()));
        ep->flush();
        CPPUNIT_ASSERT(ep->getCardinality() >= 0);
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({4, 5}), mock->flushes[0].ints);
        it->close();
        tuple->close();
        for (varnu::IElement* e : {four, five, ofRoot, ofSubset})
            e->close();
    }

    void testElementInserts()
    {
        userIgnoreError();
        initInt1D(false, "SubInt");
        RecordingData<2>* epMock = nullptr;
        RecordingData<2>* ieMock = nullptr;
        MultiDimAdmin* ep = openRecorded(getMockElementData2D("EP", false, "T2"), epMock);
        MultiDimAdmin* ie = openRecorded(getMockElementData2D("IE", false, "SubInt"), ieMock);
        const varnu::Tuple at = pair("two", "dos");
        const struct {
            const char* what;
            MultiDimAdmin* data;
            std::function<void(varnu::IMultiDimData&)> insert;
            // The buffered value: a number, or 0 for a temporary one; unused
            // when the insert is refused.
            int buffered;
            const char* message;
        } rows[] = {
            {"known label", ep, [&](varnu::IMultiDimData& d) { d.insert(at, "tre", false); }, 3, nullptr},
            {"label unknown to the root set", ep, [&](varnu::IMultiDimData& d) { d.insert(at, "zzz", false); }, 0,
             "5 EP: The label 'zzz' does not exist in the root set."},
            {"null label", ep,
             [&](varnu::IMultiDimData& d) { d.insert(at, static_cast<const char*>(nullptr), false); }, 0,
             "4 EP: The label is a null pointer."},
            {"new label added", ep, [&](varnu::IMultiDimData& d) { d.insert(at, "nuevo", true); }, 0, nullptr},
            {"integer in range", ie, [&](varnu::IMultiDimData& d) { d.insert(at, 4, false); },
             4 + duzo4rar::IntegerElNrOffset, nullptr},
            {"integer outside the range", ie, [&](varnu::IMultiDimData& d) { d.insert(at, 7, false); }, 0,
             "5 IE: The element '7' is not in the set 'SubInt'."},
            {"integer added", ie, [&](varnu::IMultiDimData& d) { d.insert(at, 7, true); },
             7 + duzo4rar::IntegerElNrOffset, nullptr},
        };
        for (const auto& row : rows) {
            const duzo4rar::ElementBuffer* buffer =
                dynamic_cast<duzo4rar::ElementBuffer*>(mainView(row.data).getBuffer());
            const size_t before = buffer ? duzo4rar::BufferTestAccess::values(*buffer).size() : 0;
            row.insert(*row.data);
            buffer = dynamic_cast<duzo4rar::ElementBuffer*>(mainView(row.data).getBuffer());
            const std::vector<int> values =
                buffer ? duzo4rar::BufferTestAccess::values(*buffer) : std::vector<int>();
            if (row.message) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts{row.message}, codesAndTexts(m_MockCB.m_messages));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, before, values.size());
            } else {
                CPPUNIT_ASSERT_MESSAGE(row.what, m_MockCB.m_messages.empty());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, before + 1, values.size());
                if (row.buffered)
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, row.buffered, values.back());
                else
                    CPPUNIT_ASSERT_MESSAGE(row.what, duzo4rar::isTemporaryElNr(values.back()));
            }
            m_MockCB.m_messages.clear();
        }
        // The label is realised first: the host receives its number.
        ep->sync();
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(size_t(1), epMock->flushes.size());
        const std::vector<int>& sent = epMock->flushes[0].ints;
        CPPUNIT_ASSERT_EQUAL(size_t(2), sent.size());
        CPPUNIT_ASSERT_EQUAL(3, sent[0]);
        CPPUNIT_ASSERT(sent[1] > 0);
    }

    // Another view of the identifier holds a pending write, so the write of
    // a value that names a label new to the host first sends that view's
    // entries, which realises the labels and renumbers what the client
    // holds: the value must enter the buffer under the number it has after
    // that, for each road a value takes into the buffer.
    void testNewLabelValueAfterAWriterSwitch()
    {
        userIgnoreError();
        varnu::ISetData* range = m_Session->openSet("T2");
        const struct {
            const char* what;
            const char* name;
            // The writes through the identifier; the labels they write, in
            // entry order.
            std::function<void(varnu::IMultiDimData&)> write;
            std::vector<const char*> labels;
        } rows[] = {
            {"two inserts of new labels", "EPA",
             [](varnu::IMultiDimData& d) {
                 d.insert(pair("two", "dos"), "nuevo", true);
                 d.insert(pair("three", "tres"), "otro", true);
             },
             {"nuevo", "otro"}},
            {"one insert of a new label", "EPB", [](varnu::IMultiDimData& d) { d.insert(pair("two", "dos"), "neu", true); },
             {"neu"}},
            {"an element that holds a new label", "EPC",
             [range](varnu::IMultiDimData& d) {
                 range->add("nouveau");
                 varnu::IElement* element = range->createElement();
                 element->setLabel("nouveau");
                 d.setValue(pair("two", "dos"), element);
                 element->close();
             },
             {"nouveau"}},
            {"a new label by text", "EPD",
             [range](varnu::IMultiDimData& d) {
                 range->add("nuovo");
                 d.setValue(pair("two", "dos"), "nuovo");
             },
             {"nuovo"}},
        };
        for (const auto& row : rows) {
            RecordingData<2>* mock = nullptr;
            MultiDimAdmin* ep = openRecorded(getMockElementData2D(row.name, false, "T2"), mock);
            varnu::IDataView* other = openFullView(ep);
            other->setValue(pair("one", "uno"), "tre");
            row.write(*ep);
            ep->sync();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, Texts(), codesAndTexts(m_MockCB.m_messages));
            std::vector<int> expected;
            for (const char* label : row.labels)
                expected.push_back(numberOf(*range, label));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, size_t(1), mock->flushes.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, expected, mock->flushes[0].ints);
            m_MockCB.m_messages.clear();
        }
    }

    // The same road, but the flush the writer switch runs gives up on the
    // new label (the host's numbers come too late): the write fails with
    // that flush, and its value, held under a temporary number that now
    // names nothing, never reaches the host, not even with the next flush.
    void testNewLabelValueWhoseRealisationTheSwitchAbandons()
    {
        userIgnoreError();
        varnu::ISetData* range = m_Session->openSet("T2");
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* ep = openRecorded(getMockElementData2D("EPX", false, "T2"), mock);
        varnu::IDataView* other = openFullView(ep);
        other->setValue(pair("one", "uno"), "tre");
        range->add("perdido");
        varnu::IElement* element = range->createElement();
        element->setLabel("perdido");
        m_MockSession->getMockES("S2")->delay = 300;
        duzo4rar::SessionTestAccess::setTimeout(*m_Session, Common::TimeDelta::FromMilliseconds(1));

        ep->setValue(pair("two", "dos"), element);

        CPPUNIT_ASSERT_EQUAL(Texts{"7 Session: Timeout while waiting for new elementnumbers: 1 new label was not "
                                   "realised and is dropped; no buffered write needed it."},
                             codesAndTexts(m_MockCB.m_messages));
        m_MockSession->getMockES("S2")->stopThreads();
        duzo4rar::SessionTestAccess::setTimeout(*m_Session, Common::TimeDelta::FromSeconds(60));
        m_MockCB.m_messages.clear();
        element->close();

        m_Session->updateData(0);

        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        std::vector<int> sent;
        for (const auto& flush : mock->flushes)
            sent.insert(sent.end(), flush.ints.begin(), flush.ints.end());
        CPPUNIT_ASSERT_EQUAL(std::vector<int>(), sent);
    }

private:
    // The client's number of label in the root set of set.
    static int numberOf(varnu::ISetData& set, const char* label)
    {
        return dynamic_cast<duzo4rar::BaseSet&>(set).getElementSpace()->getElement(label);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ElementViewTest);
