// Labels and texts between two sessions of one stand-in host: label texts
// handed to the application outlive reloads of the label table, a filter
// fixed to a new label opens a view, an iterator reads a label the other
// session added, a scalar's value survives this session's unsent delete,
// and a label or text the session's encoding cannot carry fails alone while
// everything else reads.
#include "AttachedHost.h"
#include "CollectingCallBack.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Texts;

Texts codesAndTexts(const std::vector<varnu::VarnuMessage>& messages)
{
    Texts texts;
    for (const varnu::VarnuMessage& m : messages)
        texts.push_back(std::to_string(m.code) + " " + m.text);
    return texts;
}

varnu::Tuple pair(const char* first, const char* second)
{
    varnu::Tuple tuple;
    tuple.add(first).add(second);
    return tuple;
}

// A Greek capital omega in UTF-8: no ISO-8859-1 text holds it.
const char* const kOmega = "\xCE\xA9mega";
// A euro sign in UTF-8: neither ISO-8859-1 nor ASCII holds it.
const char* const kEuro = "\xE2\x82\xACuro";
// A text whose start both hold, then a euro sign: the transport converts
// "pre" before it fails.
const char* const kLateEuro = "pre\xE2\x82\xACuro";

// A view of sP with the positions fixed to the labels given (free where
// null); the filter is closed again.
varnu::IDataView* viewOfSp(varnu::IMultiDimData* sp, const char* first, const char* second)
{
    varnu::IFilter* filter = sp->createFilter();
    if (first)
        filter->restrict(0, first);
    if (second)
        filter->restrict(1, second);
    varnu::IDataView* view = sp->openView(filter);
    filter->close();
    return view;
}

} // namespace

class ElementTextsE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ElementTextsE2eTest);
    CPPUNIT_TEST(testLabelTextsOutliveTableReloads);
    CPPUNIT_TEST(testViewOfAFilterOnANewLabel);
    CPPUNIT_TEST(testIteratorReadsALabelTheOtherAdded);
    CPPUNIT_TEST(testScalarOfALabelWhoseDeleteIsUnsent);
    CPPUNIT_TEST(testWhatTheEncodingCannotCarryFailsAlone);
    CPPUNIT_TEST(testLabelTheEncodingCannotCarryIsNamedByItsNumber);
    CPPUNIT_TEST(testCountsNeedNoText);
    CPPUNIT_TEST(testTextLongerThanAFlushCanCarry);
    CPPUNIT_TEST(testScalarTextLongerThanAFlushCanCarry);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
        m_host.reset(new E2e::AttachedHost());
        m_first = m_host->open("UTF-8", &m_firstMessages);
        m_second = m_host->open("UTF-8", &m_secondMessages);
    }

    void tearDown() override { m_host.reset(); }

    // The label texts of an element object, an element iterator and a
    // label-range view read before the first session's label tables reload
    // (a change query names their element spaces) are still those texts
    // after it: the element and the iterator did not move.
    void testLabelTextsOutliveTableReloads()
    {
        const struct {
            const char* what;
            std::function<void()> reload;
        } cases[] = {
            {"this session adds labels",
             [&] { addLabels(m_first, "this"); }},
            {"the other session adds labels, this one writes a scalar",
             [&] {
                 addLabels(m_second, "other");
                 varnu::IScalarData* count = m_first->openScalar("count");
                 count->setValue(count->asInt() + 1);
                 m_first->updateData(0);
                 count->close();
             }},
        };
        for (const auto& c : cases) {
            varnu::ISetData* t0 = m_first->openSet("T0");
            varnu::IElement* element = t0->createElement();
            element->setLabel("two");
            varnu::IMultiDimData* ep = m_first->openMultiDim("EP");
            varnu::IIterator* iterator = ep->createIterator(nullptr, 4);
            CPPUNIT_ASSERT_MESSAGE(c.what, iterator && iterator->next());
            const std::string iteratorLabel = iterator->asString();
            const std::string viewLabel = ep->getString(pair("one", "uno"));

            const std::string& elementText = element->asString();
            const char* elementPointer = element->getLabel();
            const std::string& iteratorText = iterator->asString();
            const char* iteratorPointer = iterator->asCString();
            const char* viewPointer = ep->getString(pair("one", "uno"));

            c.reload();

            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("two"), elementText);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("two"), std::string(elementPointer));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, iteratorLabel, iteratorText);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, iteratorLabel, std::string(iteratorPointer));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, viewLabel, std::string(viewPointer));
            CPPUNIT_ASSERT_MESSAGE(c.what, !iteratorLabel.empty() && !viewLabel.empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts(), codesAndTexts(m_firstMessages.received));
            iterator->close();
            ep->close();
            element->close();
            t0->close();
        }
    }

    // A filter fixed to a label added and not yet sent opens a view: the
    // label is realised first and the host cuts the view at its number. A
    // position whose label was deleted since is refused here, naming it.
    void testViewOfAFilterOnANewLabel()
    {
        varnu::ISetData* t0 = m_first->openSet("T0");
        varnu::IMultiDimData* p = m_first->openMultiDim("P");
        t0->add("fresh");
        varnu::IFilter* fresh = p->createFilter();
        fresh->restrict(0, "fresh");
        varnu::IDataView* view = p->openView(fresh);
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_firstMessages.received));
        CPPUNIT_ASSERT(view);
        CPPUNIT_ASSERT_EQUAL(2, view->getDimension());
        CPPUNIT_ASSERT_EQUAL(0, view->getCardinality());
        view->close();

        varnu::IFilter* three = p->createFilter();
        three->restrict(0, "three");
        varnu::ISetData* s0 = m_first->openSet("S0");
        s0->remove("three");
        m_first->updateData(0);
        CPPUNIT_ASSERT(!p->openView(three));
        CPPUNIT_ASSERT_EQUAL(
            Texts{"4 Filter: Position 0 of the filter is fixed to no element (its label was deleted or dropped)."},
            codesAndTexts(m_firstMessages.received));
        three->close();
        fresh->close();
        s0->close();
        p->close();
        t0->close();
    }

    // The other session adds a label to the range of "EP" and writes it
    // there; this session's iterator meets a number beyond the label table
    // it loaded and answers the label.
    void testIteratorReadsALabelTheOtherAdded()
    {
        varnu::IMultiDimData* ep = m_first->openMultiDim("EP");
        // The range's label table is loaded now.
        CPPUNIT_ASSERT(*ep->getString(pair("one", "uno")));

        varnu::IMultiDimData* written = m_second->openMultiDim("EP");
        written->insert(pair("one", "uno"), "nyhet", true);
        m_second->updateData(0);
        written->close();

        varnu::IIterator* iterator = ep->createIterator(nullptr, 4);
        CPPUNIT_ASSERT(iterator);
        bool found = false;
        while (!found && iterator->next()) {
            const varnu::ITuple* tuple = iterator->tuple();
            found = std::string(tuple->getElement(0)->getLabel()) == "one"
                    && std::string(tuple->getElement(1)->getLabel()) == "uno";
        }
        CPPUNIT_ASSERT(found);
        CPPUNIT_ASSERT_EQUAL(std::string("nyhet"), iterator->asString());
        CPPUNIT_ASSERT_EQUAL(std::string("nyhet"), std::string(iterator->asCString()));
        varnu::IElement* value = ep->createElementValue();
        iterator->getValue(value);
        CPPUNIT_ASSERT_EQUAL(std::string("nyhet"), std::string(value->getLabel()));
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_firstMessages.received));
        value->close();
        iterator->close();
        ep->close();
    }

    // "best" holds "three" of S0. This session deletes "three" from S0 and
    // has not sent it: the host still holds the value, and the scalar
    // reads it.
    void testScalarOfALabelWhoseDeleteIsUnsent()
    {
        varnu::ISetData* s0 = m_first->openSet("S0");
        CPPUNIT_ASSERT(s0->contains("three"));
        s0->remove("three");
        varnu::IScalarData* best = m_first->openScalar("best");
        CPPUNIT_ASSERT(best);
        CPPUNIT_ASSERT(best->asElement());
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_firstMessages.received));
        best->close();
        s0->close();
    }

    // The UTF-8 session adds labels to T0 (of S0) and T2 (of S2) and texts
    // to sP and "title" that an 8-bit session's encoding cannot carry, and
    // writes values that name the labels. A session of ISO-8859-1, and one
    // of ASCII, read all of it: what their encoding cannot carry fails
    // alone, with code 5 naming it (the element by number, the text by its
    // tuple), and everything else reads: reads by tuple over S0's space,
    // walks, contains, value iterators, the scalar (which opens).
    void testWhatTheEncodingCannotCarryFailsAlone()
    {
        varnu::ISetData* t0 = m_first->openSet("T0");
        t0->add(kEuro);
        varnu::ISetData* t2 = m_first->openSet("T2");
        t2->add(kOmega);
        varnu::IMultiDimData* id2d = m_first->openMultiDim("id2d");
        varnu::Tuple euroUno;
        euroUno.add(kEuro).add("uno");
        id2d->setValue(euroUno, 5.0);
        varnu::IMultiDimData* sp = m_first->openMultiDim("sP");
        sp->setValue(pair("one", "uno"), kOmega);
        varnu::IMultiDimData* ep = m_first->openMultiDim("EP");
        ep->setValue(pair("one", "uno"), kOmega);
        varnu::IScalarData* title = m_first->openScalar("title");
        title->setValue(kEuro);
        sendAndClose({t0, t2, id2d, sp, ep, title});

        for (const char* encoding : {"ISO-8859-1", "ASCII"}) {
            const std::string what = encoding;
            const std::string notCarried = " cannot be carried by the session's character encoding " + what + ".";
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* reader = m_host->open(encoding, &messages);
            const auto take = [&messages] {
                const Texts texts = codesAndTexts(messages.received);
                messages.received.clear();
                return texts;
            };

            // A read by tuple of all-ASCII labels over S0's space.
            varnu::IMultiDimData* p = reader->openMultiDim("P");
            varnu::Tuple oneUnoEn;
            oneUnoEn.add("one").add("uno").add("en");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1.0, p->getDouble(oneUnoEn));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), take());

            // A walk of T0 and of S0, contains: the label alone fails.
            const Texts euroLabel{"5 S0: The label of element 21" + notCarried};
            for (const char* name : {"T0", "S0"}) {
                varnu::ISetData* set = reader->openSet(name);
                CPPUNIT_ASSERT_MESSAGE(what, set->contains("nine"));
                varnu::ISetIterator* it = set->createIterator();
                CPPUNIT_ASSERT_MESSAGE(what, it);
                Texts labels;
                while (it->next()) {
                    const char* label = it->element()->getLabel();
                    labels.push_back(label ? label : "(failed)");
                }
                it->close();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + " " + name, std::string("(failed)"), labels.back());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + " " + name, std::string("nine"), labels.at(8));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + " " + name, euroLabel, take());
                set->close();
            }

            // A value iterator over id2d: (four, nueve) = 3, (€uro, uno) = 5.
            varnu::IMultiDimData* values = reader->openMultiDim("id2d");
            varnu::IIterator* it = values->createIterator(nullptr, 10);
            CPPUNIT_ASSERT_MESSAGE(what, it && it->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("four"), std::string(it->tuple()->getElement(0)->getLabel()));
            CPPUNIT_ASSERT_MESSAGE(what, it->next());
            CPPUNIT_ASSERT_MESSAGE(what, !it->tuple()->getElement(0)->getLabel());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 5.0, it->asDouble());
            CPPUNIT_ASSERT_MESSAGE(what, !it->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, euroLabel, take());
            it->close();
            values->close();

            // The texts of sP: the one at (one, uno) fails alone, by its
            // iterator and by tuple.
            const Texts omegaText{"5 sP: The text at ('one', 'uno')" + notCarried};
            varnu::IMultiDimData* texts = reader->openMultiDim("sP");
            it = texts->createIterator(nullptr, 10);
            CPPUNIT_ASSERT_MESSAGE(what, it);
            int read = 0;
            int failed = 0;
            while (it->next())
                ++(it->asString().empty() ? failed : read);
            it->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 41, read);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, failed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, omegaText, take());
            CPPUNIT_ASSERT_MESSAGE(what, !texts->getString(pair("one", "uno")));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, omegaText, take());
            CPPUNIT_ASSERT_MESSAGE(what, texts->getString(pair("one", "dos")));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), take());
            // A scalar view of that tuple opens; its value fails alone.
            varnu::IFilter* filter = texts->createFilter();
            filter->restrict(0, "one");
            filter->restrict(1, "uno");
            varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(texts->openView(filter));
            CPPUNIT_ASSERT_MESSAGE(what, view);
            CPPUNIT_ASSERT_MESSAGE(what, view->asString().empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"5 sP: The text" + notCarried}, take());
            // The other session writes a text the encoding carries there:
            // the view's next read, with no change notice between, asks the
            // host again and answers it; then the text goes back.
            writeFirst("sP", [](varnu::IMultiDimData& first) { first.setValue(pair("one", "uno"), "plain"); });
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("plain"), view->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), take());
            writeFirst("sP", [](varnu::IMultiDimData& first) { first.setValue(pair("one", "uno"), kOmega); });
            view->close();
            filter->close();
            texts->close();

            // An element value of S2's new label: the element, by number.
            varnu::IMultiDimData* elements = reader->openMultiDim("EP");
            const varnu::IElement* element = elements->getElement(pair("one", "uno"));
            CPPUNIT_ASSERT_MESSAGE(what, element && !element->isEmpty() && !element->getLabel());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"5 S2: The label of element 21" + notCarried}, take());
            elements->close();

            // The scalar opens; its value fails alone, and a write of a text
            // the encoding carries reads back.
            varnu::IScalarData* scalar = reader->openScalar("title");
            CPPUNIT_ASSERT_MESSAGE(what, scalar);
            CPPUNIT_ASSERT_MESSAGE(what, scalar->asString().empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{"5 title: The text" + notCarried}, take());
            // As the view: the other session's carried text reads at once.
            varnu::IScalarData* firstTitle = m_first->openScalar("title");
            firstTitle->setValue("other");
            firstTitle->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("other"), scalar->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), take());
            scalar->setValue("plain");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("plain"), scalar->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), take());
            scalar->close();
            m_host->close(reader);
            // The text back for the next reader.
            varnu::IScalarData* back = m_first->openScalar("title");
            back->setValue(kEuro);
            back->close();
            m_first->updateData(0);
            CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_firstMessages.received));
        }
    }

    // The UTF-8 session stores a text at a label that an 8-bit session's
    // encoding cannot carry either. The 8-bit session's reads of that text
    // (by its iterator, by a tuple it holds) fail naming the text's
    // identifier and tuple, the label by its number; a filter fixed to that
    // label prints it so, and fails nothing.
    void testLabelTheEncodingCannotCarryIsNamedByItsNumber()
    {
        varnu::ISetData* t0 = m_first->openSet("T0");
        t0->add(kEuro);
        varnu::IMultiDimData* sp = m_first->openMultiDim("sP");
        sp->setValue(pair(kEuro, "uno"), kOmega);
        m_first->updateData(0);
        sp->close();
        t0->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_firstMessages.received));

        for (const char* encoding : {"ISO-8859-1", "ASCII"}) {
            const std::string what = encoding;
            const Texts notCarried{"5 sP: The text at (element 21, 'uno') cannot be carried by the session's "
                                   "character encoding " +
                                   what + "."};
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* reader = m_host->open(encoding, &messages);
            const auto take = [&messages] {
                const Texts texts = codesAndTexts(messages.received);
                messages.received.clear();
                return texts;
            };
            varnu::IMultiDimData* texts = reader->openMultiDim("sP");
            varnu::IIterator* it = texts->createIterator(nullptr, 100);
            CPPUNIT_ASSERT_MESSAGE(what, it);
            varnu::ITuple* held = nullptr;
            while (!held && it->next()) {
                if (it->asString().empty())
                    held = it->tuple()->clone();
            }
            it->close();
            CPPUNIT_ASSERT_MESSAGE(what, held);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, notCarried, take());
            CPPUNIT_ASSERT_MESSAGE(what, !texts->getString(held));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, notCarried, take());

            varnu::IFilter* filter = texts->createFilter();
            filter->restrict(0, held->getElement(0));
            std::ostringstream printed;
            filter->print(printed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("Filter<@element 21,*>"), printed.str());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), take());
            filter->close();
            held->close();
            texts->close();
            m_host->close(reader);
        }
    }

    // Sessions whose transport takes frames of 64 KiB: a text longer than
    // one flush can carry (the frame limit less 1024 bytes and 4 a
    // position, counted in UTF-8 as it goes on the wire) is refused when
    // written, with nothing buffered, and the identifier goes on working;
    // texts at the limit reach the host whole, each in a flush of its own.
    void testTextLongerThanAFlushCanCarry()
    {
        const size_t limit = 65536 - 1024 - 2 * 4;
        // Each of these letters takes two bytes in UTF-8.
        const std::string latin(limit / 2 + 1, '\xE9');
        const struct {
            const char* what;
            const char* encoding;
            std::string text;
            const char* refused;
        } cases[] = {
            {"one byte too long", "UTF-8", std::string(limit + 1, 'x'),
             "5 sP: A text of 64505 bytes is longer than the 64504 bytes one flush can carry."},
            {"at the limit", "UTF-8", std::string(limit, 'y'), nullptr},
            {"too long once in UTF-8", "ISO-8859-1", latin,
             "5 sP: A text of 64506 bytes is longer than the 64504 bytes one flush can carry."},
            {"at the limit in UTF-8", "ISO-8859-1", latin.substr(0, limit / 2), nullptr},
        };
        for (const auto& c : cases) {
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open(c.encoding, &messages, "{\"maxFrameSize\": 65536}");
            varnu::IMultiDimData* sp = session->openMultiDim("sP");
            const char* held = sp->getString(pair("two", "dos"));
            CPPUNIT_ASSERT_MESSAGE(c.what, held && messages.received.empty());
            const std::string before = held;
            sp->setValue(pair("two", "dos"), c.text.c_str());
            sp->insert(pair("two", "dos"), c.text.c_str(), true);
            const Texts refused = c.refused ? Texts(2, c.refused) : Texts();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, refused, codesAndTexts(messages.received));
            // Two texts at the limit go in two flushes.
            session->updateData(0);
            const char* after = sp->getString(pair("two", "dos"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, refused, codesAndTexts(messages.received));
            CPPUNIT_ASSERT_MESSAGE(c.what, after);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.refused ? before : c.text, std::string(after));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, refused, codesAndTexts(messages.received));
            sp->close();
            m_host->close(session);
        }
    }

    // A text scalar and a scalar view of sP refuse at the write, as every
    // other road does, a text no call could carry (code 5, nothing sent,
    // the connection stays); a text at the limit lands.
    void testScalarTextLongerThanAFlushCanCarry()
    {
        const size_t limit = 65536 - 1020 - 4;
        const struct {
            const char* what;
            std::function<varnu::IScalarData*(varnu::ISession*)> open;
            std::string text;
            const char* refused;
        } cases[] = {
            {"scalar, too long", [](varnu::ISession* s) { return s->openScalar("title"); }, std::string(70000, 'x'),
             "5 title: A text of 70000 bytes is longer than the 64512 bytes one flush can carry."},
            {"scalar, one byte too long", [](varnu::ISession* s) { return s->openScalar("title"); },
             std::string(limit + 1, 'x'),
             "5 title: A text of 64513 bytes is longer than the 64512 bytes one flush can carry."},
            {"scalar, at the limit", [](varnu::ISession* s) { return s->openScalar("title"); }, std::string(limit, 'y'),
             nullptr},
            {"scalar view, too long",
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* sp = s->openMultiDim("sP");
                 varnu::IFilter* filter = sp->createFilter();
                 filter->restrict(0, "two");
                 filter->restrict(1, "dos");
                 varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(sp->openView(filter));
                 filter->close();
                 return view;
             },
             std::string(70000, 'x'), "5 sP: A text of 70000 bytes is longer than the 64512 bytes one flush can carry."},
        };
        for (const auto& c : cases) {
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open("UTF-8", &messages, "{\"maxFrameSize\": 65536}");
            varnu::IScalarData* scalar = c.open(session);
            CPPUNIT_ASSERT_MESSAGE(c.what, scalar);
            std::string before;
            scalar->getValue(before);
            scalar->setValue(c.text.c_str());
            const Texts refused = c.refused ? Texts{c.refused} : Texts();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, refused, codesAndTexts(messages.received));
            session->updateData(0);
            // The connection stays: the value read back is the host's.
            m_callBacks.emplace_back();
            varnu::ISession* reader = m_host->open("UTF-8", &m_callBacks.back());
            varnu::IScalarData* onHost = c.open(reader);
            std::string after;
            onHost->getValue(after);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.refused ? before : c.text, after);
            scalar->setValue("short");
            session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, refused, codesAndTexts(messages.received));
            m_host->close(reader);
            m_host->close(session);
        }
    }

    // A count needs no text: every road that counts or asks whether a value
    // is there answers an 8-bit session as it answers the UTF-8 one, also
    // where it counts a text (or a label) the 8-bit encoding cannot carry,
    // and says nothing; only reading that text fails, alone (code 5). The
    // scalar's and the scalar view's count is 1: such a text is not the
    // default.
    void testCountsNeedNoText()
    {
        varnu::ISetData* t0 = m_first->openSet("T0");
        t0->add(kEuro);
        varnu::ISetData* t2 = m_first->openSet("T2");
        t2->add(kOmega);
        varnu::IMultiDimData* sp = m_first->openMultiDim("sP");
        sp->setValue(pair("one", "uno"), kLateEuro);
        varnu::IMultiDimData* ep = m_first->openMultiDim("EP");
        ep->setValue(pair("one", "uno"), kOmega);
        varnu::IScalarData* title = m_first->openScalar("title");
        title->setValue(kLateEuro);
        varnu::IScalarData* best = m_first->openScalar("best");
        best->setValue(kEuro);
        sendAndClose({t0, t2, sp, ep, title, best});

        // Each road opens what it counts, counts, and closes it. reads: the
        // texts the road reads first, which fail in an 8-bit session.
        typedef std::function<int(varnu::ISession*)> Count;
        const auto ofScalar = [](const char* name, const std::function<int(varnu::IScalarData*)>& count) {
            return [name, count](varnu::ISession* s) {
                varnu::IScalarData* scalar = s->openScalar(name);
                const int answer = count(scalar);
                scalar->close();
                return answer;
            };
        };
        const auto ofSp = [](const char* first, const char* second, const std::function<int(varnu::IDataView*)>& count) {
            return [first, second, count](varnu::ISession* s) {
                varnu::IMultiDimData* texts = s->openMultiDim("sP");
                varnu::IDataView* view = viewOfSp(texts, first, second);
                const int answer = view ? count(view) : -2;
                if (view)
                    view->close();
                texts->close();
                return answer;
            };
        };
        const auto ofData = [](std::function<varnu::IData*(varnu::ISession*)> open) {
            return [open](varnu::ISession* s) {
                varnu::IData* data = open(s);
                const int answer = data->getCardinality();
                data->close();
                return answer;
            };
        };
        const struct {
            const char* what;
            Count count;
            std::vector<const char*> reads;
        } roads[] = {
            {"a text scalar's count", ofScalar("title", [](varnu::IScalarData* t) { return t->getCardinality(); }), {}},
            {"a text scalar's count, twice",
             ofScalar("title", [](varnu::IScalarData* t) { return t->getCardinality() * 10 + t->getCardinality(); }),
             {}},
            {"a text scalar's count after its read failed",
             ofScalar("title",
                      [](varnu::IScalarData* t) {
                          std::string text;
                          t->getValue(text);
                          return t->getCardinality();
                      }),
             {"title: The text"}},
            {"an element scalar's count", ofScalar("best", [](varnu::IScalarData* b) { return b->getCardinality(); }),
             {}},
            {"a text scalar view's count",
             ofSp("one", "uno", [](varnu::IDataView* v) { return v->getCardinality(); }), {}},
            {"a text scalar view's count after its read failed",
             ofSp("one", "uno",
                  [](varnu::IDataView* v) {
                      dynamic_cast<varnu::IScalarDataView*>(v)->asString();
                      return v->getCardinality();
                  }),
             {"sP: The text"}},
            {"a text scalar view's iterator stands on its value",
             ofSp("one", "uno",
                  [](varnu::IDataView* v) {
                      varnu::IIterator* it = v->createIterator(1);
                      int positions = 0;
                      while (it->next())
                          ++positions;
                      it->close();
                      return positions;
                  }),
             {}},
            {"a text identifier's count",
             ofData([](varnu::ISession* s) -> varnu::IData* { return s->openMultiDim("sP"); }), {}},
            {"a filtered view's count", ofSp("one", nullptr, [](varnu::IDataView* v) { return v->getCardinality(); }),
             {}},
            {"an element identifier's count",
             ofData([](varnu::ISession* s) -> varnu::IData* { return s->openMultiDim("EP"); }), {}},
            {"a subset's count", ofData([](varnu::ISession* s) -> varnu::IData* { return s->openSet("T0"); }), {}},
            {"a root set's count", ofData([](varnu::ISession* s) -> varnu::IData* { return s->openSet("S0"); }), {}},
        };
        for (const char* encoding : {"ISO-8859-1", "ASCII"}) {
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* reader = m_host->open(encoding, &messages);
            for (const auto& road : roads) {
                const std::string what = std::string(encoding) + ", " + road.what;
                const int expected = road.count(m_first);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), codesAndTexts(m_firstMessages.received));
                CPPUNIT_ASSERT_MESSAGE(what, expected > 0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, expected, road.count(reader));
                Texts failed;
                for (const char* read : road.reads)
                    failed.push_back(std::string("5 ") + read +
                                     " cannot be carried by the session's character encoding " + encoding + ".");
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, failed, codesAndTexts(messages.received));
                messages.received.clear();
            }

            // Standing on the value does not read it: the iterator's text
            // fails alone, with nothing of the part converted before the
            // euro sign.
            varnu::IMultiDimData* texts = reader->openMultiDim("sP");
            varnu::IDataView* view = viewOfSp(texts, "one", "uno");
            varnu::IIterator* it = view->createIterator(1);
            CPPUNIT_ASSERT_MESSAGE(encoding, it->next());
            CPPUNIT_ASSERT_MESSAGE(encoding, !it->asCString());
            CPPUNIT_ASSERT_MESSAGE(encoding, it->asString().empty());
            const Texts failed(2, std::string("5 sP: The text cannot be carried by the session's character "
                                              "encoding ") + encoding + ".");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(encoding, failed, codesAndTexts(messages.received));
            messages.received.clear();
            it->close();

            // Emptying needs no text either: the scalar and the view, counted
            // 1, go to the host and count 0; the UTF-8 session reads the
            // default. The texts go back for the next encoding.
            varnu::IScalarData* title = reader->openScalar("title");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(encoding, 1, title->getCardinality() * view->getCardinality());
            title->empty();
            view->empty();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(encoding, 0, title->getCardinality() + view->getCardinality());
            reader->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(encoding, Texts(), codesAndTexts(messages.received));
            varnu::IScalarData* written = m_first->openScalar("title");
            varnu::IMultiDimData* writtenSp = m_first->openMultiDim("sP");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(encoding, std::string(), written->asString());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(encoding, std::string(), std::string(writtenSp->getString(pair("one", "uno"))));
            written->setValue(kLateEuro);
            writtenSp->setValue(pair("one", "uno"), kLateEuro);
            m_first->updateData(0);
            written->close();
            writtenSp->close();
            CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_firstMessages.received));
            title->close();
            view->close();
            texts->close();
            m_host->close(reader);
        }
    }

private:
    // The first session writes the identifier name as write does, sends it
    // and closes the identifier.
    void writeFirst(const char* name, const std::function<void(varnu::IMultiDimData&)>& write)
    {
        varnu::IMultiDimData* data = m_first->openMultiDim(name);
        write(*data);
        sendAndClose({data});
    }

    // The first session's writes to data sent with its updateData, each
    // closed after: the host took all of them (no message).
    void sendAndClose(const std::vector<varnu::IData*>& data)
    {
        m_first->updateData(0);
        for (varnu::IData* each : data)
            each->close();
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_firstMessages.received));
    }

    // A label new to the host in S0 (through T0) and in S2 (through T2),
    // sent with the session's updateData.
    static void addLabels(varnu::ISession* session, const std::string& tag)
    {
        std::vector<varnu::ISetData*> sets;
        for (const char* name : {"T0", "T2"}) {
            sets.push_back(session->openSet(name));
            sets.back()->add((tag + name).c_str());
        }
        session->updateData(0);
        for (varnu::ISetData* set : sets)
            set->close();
    }

    // The call-backs of the sessions a test opens; they outlive them.
    std::list<TestSupport::CollectingCallBack> m_callBacks;
    TestSupport::CollectingCallBack m_firstMessages;
    TestSupport::CollectingCallBack m_secondMessages;
    std::unique_ptr<E2e::AttachedHost> m_host;
    varnu::ISession* m_first = nullptr;
    varnu::ISession* m_second = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(ElementTextsE2eTest);
