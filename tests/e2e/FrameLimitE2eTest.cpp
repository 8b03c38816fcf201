// Writes larger than one transport frame, in sessions whose transport takes
// frames of 4 KiB ("maxFrameSize" 4096): buffered values of each kind (texts
// of an 8-bit session, which grow on the wire, included), set inserts,
// labels new to the host, and the bulk and whole-array roads go in
// as many calls as they need, so that they and a set delete buffered behind
// them reach the host, the session's own count answers what the host holds,
// and nothing is reported; what could never be sent is refused at the write,
// once, and the rest goes.
#include "KeptHostFixture.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;

using E2e::tupleOf;

const char* const kT0[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
const char* const kT1[] = {"uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"};
const char* const kT2[] = {"en", "tvao", "tre", "fyra", "fem", "sex", "sju", "aotta", "nio"};

// What one session of a row opened.
struct Objects {
    varnu::ISession* session;
    varnu::ISetData* s0;
    varnu::ISetData* t2;
    varnu::ISetData* subInt;
    varnu::IMultiDimData* p;
    varnu::IMultiDimData* ip;
    varnu::IMultiDimData* ep;
    varnu::IMultiDimData* sp;
};

Objects openObjects(varnu::ISession* session)
{
    return Objects{session,
                   session->openSet("S0"),
                   session->openSet("T2"),
                   session->openSet("SubInt"),
                   session->openMultiDim("P"),
                   session->openMultiDim("iP"),
                   session->openMultiDim("EP"),
                   session->openMultiDim("sP")};
}

// Calls f(tuple, n) for the 729 tuples of P, row-major, n counting from 0.
void forEachOfP(const std::function<void(const varnu::Tuple&, int)>& f)
{
    int n = 0;
    for (const char* a : kT0)
        for (const char* b : kT1)
            for (const char* c : kT2)
                f(tupleOf({a, b, c}), n++);
}

// The same for the 81 tuples of T0 x T1.
void forEachPair(const std::function<void(const varnu::Tuple&, int)>& f)
{
    int n = 0;
    for (const char* a : kT0)
        for (const char* b : kT1)
            f(tupleOf({a, b}), n++);
}

// The labels label-<first> to label-<first + count - 1>.
std::vector<std::string> newLabels(int first, int count)
{
    std::vector<std::string> labels;
    for (int i = first; i < first + count; ++i)
        labels.push_back("label-" + std::to_string(i));
    return labels;
}

std::vector<int> integers(int first, int count)
{
    std::vector<int> values;
    for (int v = first; v < first + count; ++v)
        values.push_back(v);
    return values;
}

std::string textOf(int n)
{
    return "text " + std::to_string(n) + std::string(56, 't');
}

// A text of 60 letters 'é' in ISO-8859-1 (120 bytes in UTF-8) after n.
std::string accentedTextOf(int n)
{
    return std::to_string(n) + std::string(60, '\xe9');
}

// How many of texts hold part.
long holding(const Texts& texts, const std::string& part)
{
    return static_cast<long>(std::count_if(texts.begin(), texts.end(),
                                           [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

// Whether coded ("<code> <text>") is a code 5 message whose text ends with
// tail (after the name of its owner).
bool refusedWith(const std::string& coded, const std::string& tail)
{
    return coded.compare(0, 2, "5 ") == 0 && coded.size() > tail.size() + 2 &&
           coded.compare(coded.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

class FrameLimitE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(FrameLimitE2eTest);
    CPPUNIT_TEST(testWritesBeyondOneFrameReachTheHost);
    CPPUNIT_TEST(testOneCauseIsReportedOnce);
    CPPUNIT_TEST(testHostAnswersFitTheSessionsFrame);
    CPPUNIT_TEST(testWritesFitTheHostsFrameLimit);
    CPPUNIT_TEST_SUITE_END();

public:
    // Each row writes more than one frame carries through one road, then
    // removes "twenty" from S0 (a delete buffered behind the writes). Where
    // the session may read what it wrote, S0's cardinality (which flushes
    // everything first) answers the delete and updateData reports nothing;
    // then the session closes, reporting nothing more. A session of its own
    // (frames of the default size) reads every write and the delete on the
    // host.
    //
    // The host's answers (label tables, set contents) come cut to the
    // session's frame too (testHostAnswersFitTheSessionsFrame), so the rows
    // of new labels read them back as well; only the row whose labels the
    // host refuses closes at once, its close reporting the refusals.
    void testWritesBeyondOneFrameReachTheHost()
    {
        typedef std::function<void(Objects&)> Step;
        const std::string tooLong(3500, 'L');
        std::vector<std::string> someRefused = newLabels(0, 1000);
        for (size_t i = 50; i < someRefused.size(); i += 100)
            someRefused[i] = "refused-" + std::to_string(i) + std::string(1100, 'r');
        const struct {
            const char* what;
            bool readsBack; // the session reads its writes back before it closes
            Step write;
            Step expect; // with a fresh session's objects
            Texts refused; // reported once, at the write, as their last parts
            int refusedByHost; // labels the host refuses, reported once by the close
            const char* encoding = "UTF-8"; // of the row's sessions
        } rows[] = {
            {"729 buffered doubles to P", true,
             [](Objects& o) { forEachOfP([&](const varnu::Tuple& t, int n) { o.p->setValue(t, 0.5 + n); }); },
             [](Objects& o) {
                 forEachOfP([&](const varnu::Tuple& t, int n) { CPPUNIT_ASSERT_EQUAL(0.5 + n, o.p->getDouble(t)); });
             },
             {}, 0},
            {"405 buffered integers to iP", true,
             [](Objects& o) {
                 for (int pass = 0; pass < 5; ++pass)
                     forEachPair([&](const varnu::Tuple& t, int n) { o.ip->setValue(t, 100 * pass + n); });
             },
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) { CPPUNIT_ASSERT_EQUAL(400 + n, o.ip->getInt(t)); });
             },
             {}, 0},
            {"405 buffered elements to EP", true,
             [](Objects& o) {
                 for (int pass = 0; pass < 5; ++pass)
                     forEachPair([&](const varnu::Tuple& t, int n) { o.ep->setValue(t, kT2[(pass + n) % 9]); });
             },
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) {
                     const varnu::IElement* e = o.ep->getElement(t);
                     CPPUNIT_ASSERT(e);
                     CPPUNIT_ASSERT_EQUAL(std::string(kT2[(4 + n) % 9]), std::string(e->getLabel()));
                 });
             },
             {}, 0},
            {"81 buffered texts of 66 bytes to sP", true,
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) { o.sp->setValue(t, textOf(n).c_str()); });
             },
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) {
                     CPPUNIT_ASSERT_EQUAL(textOf(n), std::string(o.sp->getString(t)));
                 });
             },
             {}, 0},
            // Each 'é' is one byte here and two on the wire.
            {"81 buffered texts of 60 accented letters to sP, ISO-8859-1", true,
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) { o.sp->setValue(t, accentedTextOf(n).c_str()); });
             },
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) {
                     CPPUNIT_ASSERT_EQUAL(accentedTextOf(n), std::string(o.sp->getString(t)));
                 });
             },
             {}, 0, "ISO-8859-1"},
            {"a text longer than a flush among 80 to sP", true,
             [&](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) {
                     o.sp->setValue(t, n == 40 ? tooLong.c_str() : textOf(n).c_str());
                 });
             },
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) {
                     if (n != 40)
                         CPPUNIT_ASSERT_EQUAL(textOf(n), std::string(o.sp->getString(t)));
                 });
             },
             {"A text of 3500 bytes is longer than the 3064 bytes one flush can carry."}, 0},
            {"P's whole array, setValues", true,
             [](Objects& o) {
                 std::vector<double> values;
                 forEachOfP([&](const varnu::Tuple&, int n) { values.push_back(0.25 + n); });
                 o.p->setValues(values.data(), 729);
             },
             [](Objects& o) {
                 forEachOfP([&](const varnu::Tuple& t, int n) { CPPUNIT_ASSERT_EQUAL(0.25 + n, o.p->getDouble(t)); });
             },
             {}, 0},
            {"P's whole array, setValuesCMO", true,
             [](Objects& o) {
                 // Column-major: value n of the row-major order sits at the
                 // transposed place.
                 std::vector<double> values(729);
                 forEachOfP([&](const varnu::Tuple&, int n) {
                     values[static_cast<size_t>(n / 81 + 9 * (n / 9 % 9) + 81 * (n % 9))] = 0.75 + n;
                 });
                 o.p->setValuesCMO(values.data(), 729);
             },
             [](Objects& o) {
                 forEachOfP([&](const varnu::Tuple& t, int n) { CPPUNIT_ASSERT_EQUAL(0.75 + n, o.p->getDouble(t)); });
             },
             {}, 0},
            {"1,500 integers added to SubInt", true,
             [](Objects& o) {
                 for (int v = 1001; v <= 2500; ++v)
                     o.subInt->add(v);
             },
             [](Objects& o) {
                 CPPUNIT_ASSERT_EQUAL(1506, o.subInt->getCardinality());
                 CPPUNIT_ASSERT(o.subInt->contains(1001) && o.subInt->contains(2500));
             },
             {}, 0},
            {"SubInt's appendLabels of 1,500 integers", true,
             [](Objects& o) {
                 const std::vector<int> values = integers(1001, 1500);
                 o.subInt->appendLabels(values.data(), 1500);
             },
             [](Objects& o) {
                 CPPUNIT_ASSERT_EQUAL(1506, o.subInt->getCardinality());
                 CPPUNIT_ASSERT(o.subInt->contains(1001) && o.subInt->contains(2500));
             },
             {}, 0},
            {"1,000 new labels added to T2", true,
             [](Objects& o) {
                 for (const std::string& label : newLabels(0, 1000))
                     o.t2->add(label.c_str());
             },
             [](Objects& o) {
                 CPPUNIT_ASSERT_EQUAL(1009, o.t2->getCardinality());
                 CPPUNIT_ASSERT(o.t2->contains("label-0") && o.t2->contains("label-999"));
             },
             {}, 0},
            {"a new label longer than a flush among 99 added to T2", true,
             [&](Objects& o) {
                 for (const std::string& label : newLabels(0, 50))
                     o.t2->add(label.c_str());
                 o.t2->add(tooLong.c_str());
                 for (const std::string& label : newLabels(50, 49))
                     o.t2->add(label.c_str());
             },
             [](Objects& o) {
                 CPPUNIT_ASSERT_EQUAL(108, o.t2->getCardinality());
                 CPPUNIT_ASSERT(o.t2->contains("label-0") && o.t2->contains("label-98"));
             },
             {"A label of 3500 bytes is longer than the 3072 bytes one flush can carry."}, 0},
            {"a list of 1,000 new labels appended to T2", true,
             [](Objects& o) { appendLabels(o.t2, newLabels(0, 1000)); },
             [](Objects& o) {
                 CPPUNIT_ASSERT_EQUAL(1009, o.t2->getCardinality());
                 CPPUNIT_ASSERT(o.t2->contains("label-0") && o.t2->contains("label-999"));
             },
             {}, 0},
            {"1,000 labels appended to T2 and removed again", true,
             [](Objects& o) {
                 const std::vector<std::string> labels = newLabels(0, 1000);
                 appendLabels(o.t2, labels);
                 for (const std::string& label : labels)
                     o.t2->remove(label.c_str());
             },
             [](Objects& o) {
                 CPPUNIT_ASSERT_EQUAL(9, o.t2->getCardinality());
                 CPPUNIT_ASSERT(!o.t2->contains("label-0") && !o.t2->contains("label-999"));
             },
             {}, 0},
            {"1,000 new labels added to T2, every 100th one the host refuses", false,
             [&](Objects& o) {
                 for (const std::string& label : someRefused)
                     o.t2->add(label.c_str());
             },
             [](Objects& o) {
                 CPPUNIT_ASSERT_EQUAL(999, o.t2->getCardinality());
                 CPPUNIT_ASSERT(o.t2->contains("label-0") && o.t2->contains("label-999"));
                 CPPUNIT_ASSERT(o.t2->contains("label-49") && !o.t2->contains("label-50"));
             },
             {}, 10},
        };
        for (const auto& row : rows) {
            const std::string what = row.what;
            // Each row starts from the demo project as the host loads it.
            restartHost();
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open(row.encoding, &messages, "{\"maxFrameSize\": 4096}");
            Objects objects = openObjects(session);
            row.write(objects);
            const Texts atWrite = takeCodedTexts(messages);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.refused.size(), atWrite.size());
            for (size_t i = 0; i < atWrite.size(); ++i)
                CPPUNIT_ASSERT_MESSAGE(what + ": " + atWrite[i], refusedWith(atWrite[i], row.refused[i]));
            objects.s0->remove("twenty");
            if (row.readsBack) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 18, objects.s0->getCardinality());
                session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            }
            m_host->close(session);
            const Texts atClose = takeCodedTexts(messages);
            // Each refused label once, with the host's own texts.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.refusedByHost > 0, !atClose.empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, long(row.refusedByHost), holding(atClose, "The host refused"));
            for (size_t i = 50; i < someRefused.size() && row.refusedByHost > 0; i += 100) {
                const std::string named = "The host refused the new label '" + someRefused[i].substr(0, 64);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + named, 1L, holding(atClose, named));
            }

            m_callBacks.emplace_back();
            varnu::ISession* reader = m_host->open(row.encoding, &m_callBacks.back());
            Objects read = openObjects(reader);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 18, read.s0->getCardinality());
            CPPUNIT_ASSERT_MESSAGE(what, !read.s0->contains("twenty"));
            row.expect(read);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(m_callBacks.back()));
            m_host->close(reader);
        }
    }

    // P's 729 entries go in five calls; another session meanwhile takes
    // "tre", which 81 of them use, from the host. The host refuses entries
    // of every call, and the session reports them once, as one message
    // with the totals, whether its call-back returns or throws; the other
    // 648 entries land.
    void testOneCauseIsReportedOnce()
    {
        for (bool throwing : {false, true}) {
            const char* what = throwing ? "exceptions" : "call-back";
            m_host.reset(new E2e::AttachedHost());
            m_host->open("UTF-8", &m_keeperMessages);
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open("UTF-8", &messages, "{\"maxFrameSize\": 4096}");
            Objects objects = openObjects(session);
            forEachOfP([&](const varnu::Tuple& t, int n) { objects.p->setValue(t, 2000.5 + n); });

            m_callBacks.emplace_back();
            varnu::ISession* other = m_host->open("UTF-8", &m_callBacks.back());
            other->openSet("S2")->remove("tre");
            other->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(m_callBacks.back()));
            m_host->close(other);

            if (throwing)
                session->setCallBack(nullptr);
            bool threw = false;
            try {
                session->updateData(0);
            } catch (const varnu::Exception& e) {
                threw = true;
                CPPUNIT_ASSERT_MESSAGE(e.what(), std::string(e.what()).find("P: 81 of 729 entries refused") == 0);
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, throwing, threw);
            if (!throwing) {
                const Texts reported = takeCodedTexts(messages);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), reported.size());
                CPPUNIT_ASSERT_MESSAGE(reported[0], reported[0].find("5 P: 81 of 729 entries refused; the first: ") == 0);
            }
            session->setCallBack(&messages);
            session->updateData(0);
            m_host->close(session);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));

            m_callBacks.emplace_back();
            varnu::ISession* reader = m_host->open("UTF-8", &m_callBacks.back());
            Objects read = openObjects(reader);
            int landed = 0;
            forEachOfP([&](const varnu::Tuple& t, int n) {
                if (t[2].label != "tre") {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 2000.5 + n, read.p->getDouble(t));
                    ++landed;
                }
            });
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 648, landed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(m_callBacks.back()));
            m_host->close(reader);
        }
    }

    // What the host answers a session fits the frame limit that session's
    // transport chose: label tables, set contents and iterator blocks larger
    // than one frame come cut to it, and a single answer that could never
    // fit fails that read alone. Each row's data are written by a session of
    // the default frame; the reader (of the row's frame) reads them, then
    // writes a scalar and a label, which a third session finds on the host:
    // the reader's connection outlived every answer.
    void testHostAnswersFitTheSessionsFrame()
    {
        typedef std::function<void(Objects&)> Step;
        const std::string frame4K = "{\"maxFrameSize\": 4096}";
        const std::string mostText(3072, 'm');
        const std::string tooLong = "A value of 3073 bytes is longer than the 3072 bytes one answer can carry to this "
                                    "client.";
        const std::string longer = "A value of 5000 bytes is longer than the 3072 bytes one answer can carry to this "
                                   "client.";
        const struct {
            const char* what;
            std::string frame;
            Step write;
            Step read;
            Texts messages; // the reader's, as "<code> <text>"
        } rows[] = {
            {"a root set of 639 short labels", frame4K,
             [](Objects& o) { appendLabels(o.s0, newLabels(0, 620)); },
             [](Objects& o) { expectLabels(o.s0, 639, "label-619"); }, {}},
            {"a subset of 2,009 elements", frame4K,
             [](Objects& o) { appendLabels(o.t2, newLabels(0, 2000)); },
             [](Objects& o) { expectLabels(o.t2, 2009, "label-1999"); }, {}},
            {"P's 729 entries through createIterator(1000)", frame4K,
             [](Objects& o) {
                 std::vector<double> values;
                 forEachOfP([&](const varnu::Tuple&, int n) { values.push_back(0.5 + n); });
                 o.p->setValues(values.data(), 729);
             },
             [](Objects& o) {
                 varnu::IIterator* it = o.p->createIterator(nullptr, 1000);
                 CPPUNIT_ASSERT(it);
                 std::set<double> values;
                 while (it->next())
                     values.insert(it->asDouble());
                 CPPUNIT_ASSERT_EQUAL(size_t(729), values.size());
                 CPPUNIT_ASSERT_EQUAL(0.5, *values.begin());
                 CPPUNIT_ASSERT_EQUAL(728.5, *values.rbegin());
                 it->close();
             }, {}},
            {"81 texts of 1,000 bytes through an iterator", frame4K,
             [](Objects& o) {
                 forEachPair([&](const varnu::Tuple& t, int n) {
                     o.sp->setValue(t, (std::to_string(n + 100) + std::string(997, 't')).c_str());
                 });
             },
             [](Objects& o) {
                 varnu::IIterator* it = o.sp->createIterator(nullptr, 100);
                 CPPUNIT_ASSERT(it);
                 std::set<std::string> texts;
                 while (it->next())
                     texts.insert(it->asString());
                 CPPUNIT_ASSERT_EQUAL(size_t(81), texts.size());
                 for (const std::string& text : texts)
                     CPPUNIT_ASSERT_EQUAL(size_t(1000), text.size());
                 it->close();
             }, {}},
            {"a root set of 3,019 short labels", "{\"maxFrameSize\": 65536}",
             [](Objects& o) { appendLabels(o.s0, newLabels(0, 3000)); },
             [](Objects& o) { expectLabels(o.s0, 3019, "label-2999"); }, {}},
            {"a root set of 3,000 labels of 900 bytes", "{\"maxFrameSize\": 1048576}",
             [](Objects& o) {
                 std::vector<std::string> labels = newLabels(0, 3000);
                 for (std::string& label : labels)
                     label.resize(900, 'l');
                 appendLabels(o.s0, labels);
             },
             [](Objects& o) { expectLabels(o.s0, 3019, "label-2999" + std::string(890, 'l')); }, {}},
            // A value reaches a session of 4 KiB frames when its bytes are
            // 3,072 (the frame less 1 KiB) at most, on every road: a read
            // by tuple, an iterator's entry, a scalar and a scalar view.
            {"texts of 3,072 bytes on every road", frame4K,
             [&](Objects& o) { writeTexts(o, mostText); },
             [&](Objects& o) { expectTexts(o, mostText, true); }, {}},
            // One byte more is refused on every road, each read alone: the
            // read by tuple, the iterator's entry (the iteration goes on
            // past it), the scalar's and the scalar view's reads; the
            // scalar and the view open all the same and may be written.
            {"texts of 3,073 bytes on every road", frame4K,
             [&](Objects& o) { writeTexts(o, mostText + "x"); },
             [&](Objects& o) { expectTexts(o, mostText + "x", false); },
             {"5 sP: " + tooLong, "5 sP: " + tooLong, "5 title: " + tooLong, "5 title: " + tooLong, "5 sP: " + tooLong,
              "5 sP: " + tooLong}},
            // The same for a text whose reply no 4 KiB frame holds at all.
            {"texts of 5,000 bytes on every road", frame4K,
             [&](Objects& o) { writeTexts(o, std::string(5000, 'x')); },
             [&](Objects& o) { expectTexts(o, std::string(5000, 'x'), false); },
             {"5 sP: " + longer, "5 sP: " + longer, "5 title: " + longer, "5 title: " + longer, "5 sP: " + longer,
              "5 sP: " + longer}},
        };
        int n = 0;
        for (const auto& row : rows) {
            const std::string what = row.what;
            ++n;
            restartHost();
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& writerMessages = m_callBacks.back();
            varnu::ISession* writer = m_host->open("UTF-8", &writerMessages);
            Objects written = openObjects(writer);
            row.write(written);
            writer->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(writerMessages));
            m_host->close(writer);

            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* reader = m_host->open("UTF-8", &messages, row.frame.c_str());
            Objects read = openObjects(reader);
            row.read(read);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.messages, takeCodedTexts(messages));
            const std::string after = "after-" + std::to_string(n);
            varnu::IScalarData* count = reader->openScalar("count");
            count->setValue(100 + n);
            count->close();
            read.s0->add(after.c_str());
            reader->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            m_host->close(reader);

            m_callBacks.emplace_back();
            varnu::ISession* checker = m_host->open("UTF-8", &m_callBacks.back());
            varnu::IScalarData* seen = checker->openScalar("count");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 100 + n, seen->asInt());
            varnu::ISetData* s0 = checker->openSet("S0");
            CPPUNIT_ASSERT_MESSAGE(what, s0->contains(after.c_str()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(m_callBacks.back()));
            m_host->close(checker);
        }
    }

    // The host takes frames of 64 MiB, and its greeting says so. A session
    // whose own frame limit is larger (1 GiB) writes within the host's: a
    // text no frame of the host's carries is refused at the write (code
    // 5), and the write beside it lands. A session of the default limit (64
    // MiB as well) writes a text scalar of the most one frame carries, 64
    // MiB less 1 KiB, which another such session reads back whole.
    void testWritesFitTheHostsFrameLimit()
    {
        const size_t kMostText = (size_t(64) << 20) - 1024;
        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& largeMessages = m_callBacks.back();
        varnu::ISession* large = m_host->open("UTF-8", &largeMessages, "{\"maxFrameSize\": 1073741824}");
        varnu::IMultiDimData* sp = large->openMultiDim("sP");
        {
            const std::string tooLong(size_t(64) << 20, 'h');
            sp->setValue(tupleOf({"one", "uno"}), tooLong.c_str());
        }
        sp->setValue(tupleOf({"two", "dos"}), "small");
        large->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts({"5 sP: A text of 67108864 bytes is longer than the 67107832 bytes one flush can "
                                    "carry."}),
                             takeCodedTexts(largeMessages));
        sp->close();
        m_host->close(large);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(largeMessages));

        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& writerMessages = m_callBacks.back();
        varnu::ISession* writer = m_host->open("UTF-8", &writerMessages);
        varnu::IScalarData* title = writer->openScalar("title");
        title->setValue(std::string(kMostText, 't').c_str());
        title->close();
        m_host->close(writer);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(writerMessages));

        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& readerMessages = m_callBacks.back();
        varnu::ISession* reader = m_host->open("UTF-8", &readerMessages);
        varnu::IMultiDimData* readSp = reader->openMultiDim("sP");
        CPPUNIT_ASSERT_EQUAL(std::string("small"), std::string(readSp->getString(tupleOf({"two", "dos"}))));
        CPPUNIT_ASSERT_EQUAL(std::string("ads"), std::string(readSp->getString(tupleOf({"one", "uno"}))));
        readSp->close();
        varnu::IScalarData* read = reader->openScalar("title");
        CPPUNIT_ASSERT_EQUAL(kMostText, read->asString().size());
        read->close();
        m_host->close(reader);
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(readerMessages));
    }

private:
    // text to sP at ('one', 'uno'), its first tuple, and to the scalar
    // "title".
    static void writeTexts(Objects& o, const std::string& text)
    {
        o.sp->setValue(tupleOf({"one", "uno"}), text.c_str());
        varnu::IScalarData* title = o.session->openScalar("title");
        CPPUNIT_ASSERT(title);
        title->setValue(text.c_str());
        title->close();
    }

    // What writeTexts wrote, read on every road: by tuple, by an iterator
    // over sP's 42 entries, as the scalar "title" and as the scalar view of
    // sP at ('one', 'uno'). Each read answers text when delivered, and is
    // refused otherwise (neutral value), the iteration going on past the
    // refused entry, and the scalar and the view taking a write after
    // their refused reads.
    static void expectTexts(Objects& o, const std::string& text, bool delivered)
    {
        const varnu::Tuple oneUno = tupleOf({"one", "uno"});
        const char* byTuple = o.sp->getString(oneUno);
        CPPUNIT_ASSERT_EQUAL(delivered ? text : std::string("(refused)"), byTuple ? std::string(byTuple) : "(refused)");
        CPPUNIT_ASSERT_EQUAL(std::string("all"), std::string(o.sp->getString(tupleOf({"one", "dos"}))));

        varnu::IIterator* it = o.sp->createIterator(nullptr, 100);
        CPPUNIT_ASSERT(it);
        std::vector<std::string> values;
        while (it->next())
            values.push_back(it->asString());
        it->close();
        CPPUNIT_ASSERT_EQUAL(size_t(42), values.size());
        CPPUNIT_ASSERT_EQUAL(delivered ? text : std::string(), values[0]);
        CPPUNIT_ASSERT_EQUAL(std::string("all"), values[1]);
        CPPUNIT_ASSERT_EQUAL(std::string("tux"), values[41]);

        // Read twice: a refused read leaves the value unknown, never the
        // neutral value in its place.
        varnu::IScalarData* title = o.session->openScalar("title");
        CPPUNIT_ASSERT(title);
        for (int read = 0; read < 2; ++read)
            CPPUNIT_ASSERT_EQUAL(delivered ? text : std::string(), title->asString());
        title->setValue("a title written over it");
        CPPUNIT_ASSERT_EQUAL(std::string("a title written over it"), title->asString());
        title->close();

        varnu::IFilter* filter = o.sp->createFilter();
        filter->restrict(0, "one");
        filter->restrict(1, "uno");
        varnu::IDataView* view = o.sp->openView(filter);
        filter->close();
        varnu::IScalarData* scalar = dynamic_cast<varnu::IScalarData*>(view);
        CPPUNIT_ASSERT(scalar);
        for (int read = 0; read < 2; ++read)
            CPPUNIT_ASSERT_EQUAL(delivered ? text : std::string(), scalar->asString());
        scalar->setValue("a value written over it");
        CPPUNIT_ASSERT_EQUAL(std::string("a value written over it"), scalar->asString());
        view->close();
    }

    static void appendLabels(varnu::ISetData* set, const std::vector<std::string>& labels)
    {
        std::vector<const char*> texts;
        for (const std::string& label : labels)
            texts.push_back(label.c_str());
        set->appendLabels(texts.data(), static_cast<int>(texts.size()));
    }

    // set holds count elements, each with its label, last among them.
    static void expectLabels(varnu::ISetData* set, int count, const std::string& last)
    {
        CPPUNIT_ASSERT_EQUAL(count, set->getCardinality());
        const Texts labels = E2e::labelsOf(set);
        CPPUNIT_ASSERT_EQUAL(size_t(count), labels.size());
        CPPUNIT_ASSERT_EQUAL(last, labels.back());
        CPPUNIT_ASSERT(std::find(labels.begin(), labels.end(), std::string()) == labels.end());
        CPPUNIT_ASSERT(set->contains(last.c_str()));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(FrameLimitE2eTest);
