// Sessions beside one another on one stand-in host, each removing, adding
// back and reading what the others wrote: a number the host gave names one
// label for good, whatever became of the label since; what a session reads
// (a walk, an iteration, a set's contents, an element value) comes from one
// state the host held; and a removal reaches every value that held the
// element.
#include "KeptHostFixture.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <string>
#include <vector>

using E2e::tupleOf;
using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;

// An entry of an element identifier as an iterator reads it: its tuple's
// labels and its value ("(empty)" for the empty element, "(unnamed)" for an
// element that is neither empty nor named).
Texts elementEntries(varnu::IMultiDimData* data)
{
    Texts entries;
    varnu::IIterator* it = data->createIterator(nullptr, 100);
    CPPUNIT_ASSERT(it);
    while (it->next()) {
        std::string entry;
        const varnu::ITuple* tuple = it->tuple();
        for (int i = 0; i < tuple->getDimension(); ++i)
            entry += std::string(tuple->getElement(i)->getLabel()) + ",";
        const varnu::IElement* value = it->asElement();
        const char* label = value ? value->getLabel() : nullptr;
        entry += value && value->isEmpty() ? "(empty)" : label && *label ? label : "(unnamed)";
        entries.push_back(entry);
    }
    it->close();
    return entries;
}

// How the element scalar "best" reads: its label, "(empty)" or "(unnamed)".
std::string bestOf(varnu::ISession* session)
{
    varnu::IScalarData* best = session->openScalar("best");
    const varnu::IElement* value = best->asElement();
    const char* label = value ? value->getLabel() : nullptr;
    const std::string read = value && value->isEmpty() ? "(empty)" : label && *label ? label : "(unnamed)";
    best->close();
    return read;
}

} // namespace

class OneStateE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(OneStateE2eTest);
    CPPUNIT_TEST(testRemovalEmptiesTheValuesThatHeldTheElement);
    CPPUNIT_TEST_SUITE_END();

public:
    // A writer puts an element into the element scalar "best" (range S0) or
    // into "EP" (range T2, root S2), then removes it from a set; when the
    // element leaves the value's range, the host empties the value, which
    // the writer (after its updateData) and a fresh reader read as empty;
    // when it stays in the range, the value stays.
    void testRemovalEmptiesTheValuesThatHeldTheElement()
    {
        typedef std::function<void(varnu::ISession*)> Step;
        const auto removeFrom = [](const char* set, const char* label) {
            return [=](varnu::ISession* s) {
                varnu::ISetData* data = s->openSet(set);
                data->remove(label);
                data->close();
            };
        };
        const auto writeBest = [](const char* label) {
            return [=](varnu::ISession* s) {
                varnu::IScalarData* best = s->openScalar("best");
                best->setValue(label);
                best->close();
            };
        };
        const auto writeEp = [](const char* label, bool all) {
            return [=](varnu::ISession* s) {
                varnu::IMultiDimData* ep = s->openMultiDim("EP");
                if (all) {
                    const std::vector<std::string> labels(81, label);
                    ep->setValues(labels.data(), 81);
                } else {
                    ep->setValue(tupleOf({"one", "uno"}), label);
                }
                ep->close();
            };
        };
        const struct {
            const char* what;
            Step write;
            Step remove;
            // What each session reads afterwards: "best", or the entries of
            // EP that hold the label written (tuple of one and uno, or all).
            std::function<Texts(varnu::ISession*)> read;
            Texts expected;
        } rows[] = {
            {"best, seven removed from S0", writeBest("seven"), removeFrom("S0", "seven"),
             [](varnu::ISession* s) { return Texts{bestOf(s)}; }, {"(empty)"}},
            {"best, seven removed from T0 only: it stays in S0", writeBest("seven"), removeFrom("T0", "seven"),
             [](varnu::ISession* s) { return Texts{bestOf(s)}; }, {"seven"}},
            {"EP(one,uno), tvao removed from S2", writeEp("tvao", false), removeFrom("S2", "tvao"),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 const Texts entries = elementEntries(ep);
                 ep->close();
                 Texts found;
                 for (const std::string& e : entries) {
                     if (e.compare(0, 8, "one,uno,") == 0 || e.find("(unnamed)") != std::string::npos)
                         found.push_back(e);
                 }
                 return found;
             },
             {}},
            {"EP(one,uno), tvao removed from the range T2 only", writeEp("tvao", false), removeFrom("T2", "tvao"),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 varnu::IElement* value = const_cast<varnu::IElement*>(ep->getElement(tupleOf({"one", "uno"})));
                 const Texts read{value && value->isEmpty() ? "(empty)" : "(not empty)"};
                 ep->close();
                 return read;
             },
             {"(empty)"}},
            {"all 81 tuples of EP hold sju, sju removed from S2", writeEp("sju", true), removeFrom("S2", "sju"),
             [](varnu::ISession* s) {
                 varnu::IMultiDimData* ep = s->openMultiDim("EP");
                 const Texts entries = elementEntries(ep);
                 ep->close();
                 return entries;
             },
             {}},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            restartHost();
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& writerMessages = m_callBacks.back();
            varnu::ISession* writer = m_host->open("UTF-8", &writerMessages);
            row.write(writer);
            writer->updateData(0);
            row.remove(writer);
            writer->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": the writer", row.expected, row.read(writer));

            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& readerMessages = m_callBacks.back();
            varnu::ISession* reader = m_host->open("UTF-8", &readerMessages);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": a fresh reader", row.expected, row.read(reader));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(writerMessages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(readerMessages));
            m_host->close(reader);
            m_host->close(writer);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(OneStateE2eTest);
