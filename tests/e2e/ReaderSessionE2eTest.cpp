// A session that reads beside one that writes, on one stand-in host: what
// the reader is handed stays true to one state of the host. Every element
// number it meets has its label, also one the writer added after the reader
// loaded its label tables; an iteration that spans the writer's rewrite of
// the identifier reads the old values only, then fails as out of date until
// reset, and reads the new ones after it. (A flush of the reader's own that
// the host refused in part is RefusedElsewhereE2eTest's.)
#include "KeptHostFixture.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using E2e::tupleOf;
using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;

// The label at the set's last ordinal.
Texts labelAtLastOrdinal(varnu::ISetData* set)
{
    varnu::IElement* element = set->createElement();
    element->setOrdinal(set->getCardinality());
    const Texts label{element->getLabel() ? element->getLabel() : "(none)"};
    element->close();
    return label;
}

// Of every entry of a value iterator over data, what label(iterator) says.
Texts readEntries(varnu::IMultiDimData* data, const std::function<std::string(varnu::IIterator*)>& label)
{
    Texts labels;
    varnu::IIterator* it = data->createIterator(nullptr, 10);
    while (it && it->next())
        labels.push_back(label(it));
    if (it)
        it->close();
    return labels;
}

} // namespace

class ReaderSessionE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(ReaderSessionE2eTest);
    CPPUNIT_TEST(testEveryNumberTheReaderMeetsHasItsLabel);
    CPPUNIT_TEST(testIterationSpanningTheOthersRewrite);
    // Fails until a flush that met refusals ends with the change query.
    CPPUNIT_TEST_SUITE_END();

public:
    // The writer adds a label to T0 (so to its root S0) and one to T2 (to
    // S2, the range of "EP") and writes values that name them, after the
    // reader, which never writes, loaded S0's and S2's label tables. The
    // reader's updateData asks the host nothing; then each road that turns
    // an element number into a label answers the new labels, and none
    // answers the empty label.
    void testEveryNumberTheReaderMeetsHasItsLabel()
    {
        // Which of the writer's labels a road shows: the one in S0 or in S2.
        enum Space { InS0, InS2 };
        struct Reader {
            varnu::ISetData* t0;
            varnu::ISetData* s0;
            varnu::IMultiDimData* id2d;
            varnu::IMultiDimData* ep;
            varnu::ISession* session;
        };
        typedef std::function<Texts(Reader&)> Read;
        const Read valueTuples = [](Reader& r) {
            return readEntries(r.id2d, [](varnu::IIterator* it) { return it->tuple()->getElement(0)->getLabel(); });
        };
        const struct {
            const char* what;
            Space space;
            Read read;
        } rows[] = {
            {"T0's set iterator", InS0, [](Reader& r) { return E2e::labelsOf(r.t0); }},
            {"S0's set iterator", InS0, [](Reader& r) { return E2e::labelsOf(r.s0); }},
            {"T0's element at its last ordinal", InS0, [](Reader& r) { return labelAtLastOrdinal(r.t0); }},
            {"S0's element at its last ordinal", InS0, [](Reader& r) { return labelAtLastOrdinal(r.s0); }},
            {"a value iterator's tuple()", InS0, valueTuples},
            {"a value iterator's getTuple", InS0,
             [](Reader& r) {
                 varnu::ITuple* tuple = r.id2d->createTuple();
                 const Texts labels = readEntries(r.id2d, [&](varnu::IIterator* it) {
                     it->getTuple(tuple);
                     return std::string(tuple->getElement(0)->getLabel());
                 });
                 tuple->close();
                 return labels;
             }},
            {"a value iterator's tuple printed", InS0,
             [](Reader& r) {
                 return readEntries(r.id2d, [](varnu::IIterator* it) {
                     std::ostringstream printed;
                     it->tuple()->getElement(0)->printLabel(printed);
                     const std::string text = printed.str();
                     return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
                 });
             }},
            {"an element value read by tuple", InS2,
             [](Reader& r) { return Texts{r.ep->getElement(tupleOf({"one", "uno"}))->getLabel()}; }},
            {"an element value read as text", InS2,
             [](Reader& r) { return Texts{r.ep->getString(tupleOf({"one", "uno"}))}; }},
            {"an element iterator's values", InS2,
             [](Reader& r) { return readEntries(r.ep, [](varnu::IIterator* it) { return it->asString(); }); }},
            {"an element iterator's tuples", InS0,
             [](Reader& r) {
                 return readEntries(r.ep, [](varnu::IIterator* it) {
                     return std::string(it->tuple()->getElement(0)->asString());
                 });
             }},
            {"an element scalar", InS0,
             [](Reader& r) {
                 varnu::IScalarData* best = r.session->openScalar("best");
                 const Texts label{best->asElement()->getLabel()};
                 best->close();
                 return label;
             }},
        };
        int n = 0;
        for (const auto& row : rows) {
            const std::string what = row.what;
            const std::string inS0 = "watched" + std::to_string(n);
            const std::string inS2 = "seen" + std::to_string(n);
            ++n;
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            Reader reader{session->openSet("T0"), session->openSet("S0"), session->openMultiDim("id2d"),
                          session->openMultiDim("EP"), session};
            // The tables of S0 and S2 are loaded now; nothing else is read.
            varnu::ISetData* s2 = session->openSet("S2");
            CPPUNIT_ASSERT_MESSAGE(what, reader.s0->contains("one") && s2->contains("en"));
            s2->close();

            write(inS0, inS2);
            std::vector<varnu::IData*> changed;
            session->updateData(changed, 0);
            CPPUNIT_ASSERT_MESSAGE(what, changed.empty());

            const Texts labels = row.read(reader);
            const std::string& expected = row.space == InS0 ? inS0 : inS2;
            CPPUNIT_ASSERT_MESSAGE(what, std::find(labels.begin(), labels.end(), expected) != labels.end());
            CPPUNIT_ASSERT_MESSAGE(what, std::find(labels.begin(), labels.end(), std::string()) == labels.end());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(session);
        }
    }

    // The reader's iterator over P (90 entries, values 1 to 90; blocks of
    // 10, one requested ahead) was made, and has read as far as the row
    // says, when the writer rewrites all 729 tuples of P to 1000 with one
    // whole-array write: the reader's next block but one is made after the
    // write. What the reader reads
    // then comes from the version it began with until the iterator fails
    // with code 5 "P: Iterator out of date.", as for a write of its own; it
    // fails so until reset, and then reads the writer's values.
    void testIterationSpanningTheOthersRewrite()
    {
        const struct {
            const char* what;
            int readBefore; // entries read before the writer writes
        } rows[] = {
            {"before the first next", 0},
            {"after 20 entries", 20},
            {"after 45 entries", 45},
        };
        const Texts outOfDate{"5 P: Iterator out of date."};
        for (const auto& row : rows) {
            const std::string what = row.what;
            // Each row starts from the demo project as the host loads it.
            restartHost();
            TestSupport::CollectingCallBack& messages = callBack();
            varnu::ISession* session = m_host->open("UTF-8", &messages);
            varnu::IMultiDimData* p = session->openMultiDim("P");
            varnu::IIterator* it = p->createIterator(nullptr, 10);
            CPPUNIT_ASSERT_MESSAGE(what, it);
            std::set<std::string> seen;
            const auto take = [&]() {
                std::ostringstream tuple;
                it->tuple()->printLabels(tuple);
                CPPUNIT_ASSERT_MESSAGE(what + ": " + tuple.str(), seen.insert(tuple.str()).second);
                // The version the iterator began with: values 1 to 90.
                CPPUNIT_ASSERT_MESSAGE(what + ": " + tuple.str(), it->asDouble() >= 1.0 && it->asDouble() <= 90.0);
            };
            for (int i = 0; i < row.readBefore; ++i) {
                CPPUNIT_ASSERT_MESSAGE(what, it->next());
                take();
            }

            rewriteP(1000.0);

            while (it->next())
                take();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, outOfDate, takeCodedTexts(messages));
            // The value and tuple queries say why the iterator stands on
            // nothing.
            double value = 0.0;
            it->getValue(value);
            CPPUNIT_ASSERT_MESSAGE(what, !it->tuple());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (Texts{outOfDate[0], outOfDate[0]}), takeCodedTexts(messages));
            // Not at its end: fewer than the 90 old entries were read.
            CPPUNIT_ASSERT_MESSAGE(what, seen.size() < 90);
            CPPUNIT_ASSERT_MESSAGE(what, !it->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, outOfDate, takeCodedTexts(messages));

            it->reset();
            int count = 0;
            while (it->next()) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1000.0, it->asDouble());
                ++count;
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 729, count);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            it->close();
            p->close();
            m_host->close(session);
        }
    }

private:
    // Another session adds inS0 to T0 and inS2 to T2, writes id2d at
    // (inS0, uno), EP at (one, uno) to inS2 and at (inS0, dos) to tre, and
    // "best" to inS0; it sends them and closes.
    void write(const std::string& inS0, const std::string& inS2)
    {
        KeptHostFixture::write([&](varnu::ISession* writer) {
            varnu::ISetData* t0 = writer->openSet("T0");
            varnu::ISetData* t2 = writer->openSet("T2");
            t0->add(inS0.c_str());
            t2->add(inS2.c_str());
            varnu::IMultiDimData* id2d = writer->openMultiDim("id2d");
            id2d->setValue(tupleOf({inS0, "uno"}), 7.5);
            varnu::IMultiDimData* ep = writer->openMultiDim("EP");
            ep->setValue(tupleOf({"one", "uno"}), inS2.c_str());
            ep->setValue(tupleOf({inS0, "dos"}), "tre");
            varnu::IScalarData* best = writer->openScalar("best");
            best->setValue(inS0.c_str());
        });
    }

    // Another session writes every tuple of P to value with one
    // whole-array write, sends it and closes.
    void rewriteP(double value)
    {
        KeptHostFixture::write([value](varnu::ISession* writer) {
            varnu::IMultiDimData* p = writer->openMultiDim("P");
            const std::vector<double> values(729, value);
            p->setValues(values.data(), 729);
        });
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ReaderSessionE2eTest);
