// Writes the stand-in host or the session's encoding refuses, among others
// of the same session and identifier: a label the host refuses (longer than
// the host takes) is reported once, naming the set and the label, and
// dropped with the writes that need it; a label or a text the session's
// encoding cannot carry (not UTF-8 in a UTF-8 session included) is refused
// at the write; everything else reaches the host, by updateData and by
// close. A refused scalar write
// leaves the host's value readable. A bounded updateData whose deadline
// passes while the refused labels are being found keeps the good ones, with
// their writes, for the next flush.
#include "KeptHostFixture.h"
#include "SocketRelay.h"
#include "TempFolder.h"
#include "VectorAssertions.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

using TestSupport::takeCodedTexts;

namespace {

typedef std::vector<std::string> Texts;

varnu::Tuple pair(const std::string& first, const std::string& second)
{
    varnu::Tuple tuple;
    tuple.add(first.c_str()).add(second.c_str());
    return tuple;
}

const std::string kDropped = "; it is dropped with the writes that need it.";

} // namespace

class RefusedWritesE2eTest : public E2e::KeptHostFixture {
    CPPUNIT_TEST_SUITE(RefusedWritesE2eTest);
    CPPUNIT_TEST(testOneRefusalLeavesTheOtherWrites);
    CPPUNIT_TEST(testRefusedScalarWritesLeaveTheHostsValue);
    CPPUNIT_TEST(testBoundedUpdateDataKeepsTheGoodLabels);
    CPPUNIT_TEST_SUITE_END();

public:
    // One session writes new labels of S0 (through T0) and S1 (through
    // T1) and texts of sP before and after one write that is refused; the
    // host refuses a label as a whole request, which the session's answers
    // of several label spaces surround in any order. The refused label or
    // text and the value write that needs the label are reported, once;
    // every other write reaches the host, and the session goes on working.
    void testOneRefusalLeavesTheOtherWrites()
    {
        enum Refused { HostLabel, EncodingLabel, EncodingText };
        const struct {
            const char* what;
            const char* encoding;
            Refused refused;
            const char* set; // the subset a label goes into, which a refusal names
            std::string bad;
            Texts messages; // "<code> <text>"; <k> stands for the row's number
        } cases[] = {
            {"a label of 1,100 bytes in the other space", "UTF-8", HostLabel, "T1", std::string(1100, 'z'),
             {"5 T1: The host refused the new label '" + std::string(64, 'z') + "... (1100 bytes)'" + kDropped,
              "5 S1: a label is at most 1024 bytes long: label 0 of the request has 1100",
              "5 sP: 1 buffered write held a new label the host refused and is dropped."}},
            {"a label of 1,025 bytes", "UTF-8", HostLabel, "T0", std::string(1025, 'x'),
             {"5 T0: The host refused the new label '" + std::string(64, 'x') + "... (1025 bytes)'" + kDropped,
              "5 S0: a label is at most 1024 bytes long: label 0 of the request has 1025",
              "5 sP: 1 buffered write held a new label the host refused and is dropped."}},
            {"a label not UTF-8", "UTF-8", EncodingLabel, "T0", "caf\xE9",
             {"5 T0: The label 'caf\\xE9' cannot be carried by the session's character encoding UTF-8."}},
            {"a label not UTF-8 in the other space", "UTF-8", EncodingLabel, "T1", "a\xFF" "b",
             {"5 T1: The label 'a\\xFFb' cannot be carried by the session's character encoding UTF-8."}},
            {"a label ASCII cannot carry", "ASCII", EncodingLabel, "T0", "caf\xE9",
             {"5 T0: The label 'caf\\xE9' cannot be carried by the session's character encoding ASCII."}},
            {"a label CP1252 cannot carry", "CP1252", EncodingLabel, "T1", "a\x81z",
             {"5 T1: The label 'a\\x81z' cannot be carried by the session's character encoding CP1252."}},
            {"a label SHIFT_JIS cannot carry", "SHIFT_JIS", EncodingLabel, "T0", "a\xA0z",
             {"5 T0: The label 'a\\xA0z' cannot be carried by the session's character encoding SHIFT_JIS."}},
            {"a text not UTF-8", "UTF-8", EncodingText, "T0", "caf\xE9",
             {"5 sP: The text 'caf\\xE9' cannot be carried by the session's character encoding UTF-8."}},
            {"a text ASCII cannot carry", "ASCII", EncodingText, "T0", "caf\xE9",
             {"5 sP: The text 'caf\\xE9' cannot be carried by the session's character encoding ASCII."}},
            {"a text CP1252 cannot carry", "CP1252", EncodingText, "T0", "a\x81z",
             {"5 sP: The text 'a\\x81z' cannot be carried by the session's character encoding CP1252."}},
            {"a text SHIFT_JIS cannot carry", "SHIFT_JIS", EncodingText, "T0", "a\xA0z",
             {"5 sP: The text 'a\\xA0z' cannot be carried by the session's character encoding SHIFT_JIS."}},
        };
        int k = 0;
        for (const auto& c : cases) {
            for (bool byClose : {false, true}) {
                const std::string what = std::string(c.what) + (byClose ? " (close)" : " (updateData)");
                const std::string tag = std::to_string(k++);
                m_callBacks.emplace_back();
                TestSupport::CollectingCallBack& messages = m_callBacks.back();
                varnu::ISession* session = m_host->open(c.encoding, &messages);
                varnu::ISetData* t0 = session->openSet("T0");
                varnu::ISetData* t1 = session->openSet("T1");
                varnu::IMultiDimData* sp = session->openMultiDim("sP");

                t0->add(("before" + tag).c_str());
                sp->setValue(pair("one", "uno"), ("before" + tag).c_str());
                if (c.refused == EncodingText) {
                    sp->setValue(pair("three", "tres"), c.bad.c_str());
                } else {
                    varnu::ISetData* set = std::string(c.set) == "T0" ? t0 : t1;
                    set->add(c.bad.c_str());
                    if (c.refused == EncodingLabel) {
                        // A bulk write is refused whole, before anything is
                        // taken or sent.
                        const std::string bulk = "bulk" + tag;
                        const char* labels[] = {bulk.c_str(), c.bad.c_str()};
                        set->appendLabels(labels, 2);
                    }
                    if (c.refused == HostLabel) {
                        // A value write that needs the label.
                        const varnu::Tuple needs =
                            set == t0 ? pair(c.bad, "tres") : pair("three", c.bad);
                        sp->setValue(needs, "needs");
                    }
                }
                Texts atWrite = c.refused == HostLabel ? Texts() : c.messages;
                if (c.refused == EncodingLabel)
                    atWrite.push_back(c.messages.at(0));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, atWrite, takeCodedTexts(messages));
                t1->add(("after" + tag).c_str());
                t0->add(("later" + tag).c_str());
                sp->setValue(pair("two", "dos"), ("after" + tag).c_str());

                const Texts atFlush = c.refused == HostLabel ? c.messages : Texts();
                if (byClose) {
                    // The session's close sends what its objects hold, and
                    // closes them.
                    m_host->close(session);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, atFlush, takeCodedTexts(messages));
                } else {
                    session->updateData(0);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, atFlush, takeCodedTexts(messages));
                    // Not blocked: the next writes go with the next flush, and
                    // nothing is reported again.
                    t0->add(("next" + tag).c_str());
                    sp->setValue(pair("four", "cuatro"), ("next" + tag).c_str());
                    session->updateData(0);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
                    t0->close();
                    t1->close();
                    sp->close();
                }
                expectOnTheHost(what, tag, c.bad, !byClose);
                if (!byClose)
                    m_host->close(session);
            }
        }
    }

    // A string scalar and a scalar view of sP refuse a write: a text the
    // session's encoding cannot carry at once (code 5), a text beyond the
    // transport's frame limit when it is sent. Either way the next read
    // answers the host's value, without a message.
    void testRefusedScalarWritesLeaveTheHostsValue()
    {
        const std::string longText(70000, 'y');
        const struct {
            const char* what;
            const char* encoding;
            const char* communication;
            std::string text;
            bool refusedAtWrite;
        } cases[] = {
            {"a text not UTF-8", "UTF-8", "{}", "caf\xE9", true},
            {"a text ASCII cannot carry", "ASCII", "{}", "caf\xE9", true},
            {"a text beyond the frame limit", "UTF-8", "{\"maxFrameSize\": 65536}", longText, false},
        };
        for (const auto& c : cases) {
            m_callBacks.emplace_back();
            TestSupport::CollectingCallBack& messages = m_callBacks.back();
            varnu::ISession* session = m_host->open(c.encoding, &messages, c.communication);
            varnu::IScalarData* title = session->openScalar("title");
            varnu::IMultiDimData* sp = session->openMultiDim("sP");
            varnu::IFilter* filter = sp->createFilter();
            filter->restrict(0, "one");
            filter->restrict(1, "uno");
            varnu::IScalarData* view = dynamic_cast<varnu::IScalarData*>(sp->openView(filter));
            CPPUNIT_ASSERT_MESSAGE(c.what, view);
            const struct {
                const char* name;
                varnu::IScalarData* scalar;
                const char* hostValue;
            } scalars[] = {{"title", title, "demo"}, {"sP", view, "ads"}};
            for (const auto& s : scalars) {
                const std::string what = std::string(c.what) + ", " + s.name;
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(s.hostValue), s.scalar->asString());
                s.scalar->setValue(c.text.c_str());
                const Texts refused = takeCodedTexts(messages);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), refused.size());
                if (c.refusedAtWrite) {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what,
                                                 std::string("5 ") + s.name +
                                                     ": The text 'caf\\xE9' cannot be carried by the session's "
                                                     "character encoding " + c.encoding + ".",
                                                 refused[0]);
                }
                for (int read = 0; read < 2; ++read) {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(s.hostValue), s.scalar->asString());
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, s.scalar->getCardinality());
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
                }
                // The scalar takes a text it can carry.
                s.scalar->setValue("taken");
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("taken"), s.scalar->asString());
                s.scalar->setValue(s.hostValue);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
            }
            view->close();
            filter->close();
            sp->close();
            title->close();
            m_host->close(session);
        }
    }

    // Buffered writes to P on new labels of T0 (1,000) and of T1 (200),
    // every second label of each one the host refuses (longer than it
    // takes): the host refuses each space's request as a whole, and the
    // session sends the labels again in halves to find the refused ones, S0
    // first. A relay keeps the host from the request of T0's labels 3 to 6
    // (after the labels 0 to 2 were settled: one numbered, two refused), so
    // the deadline of updateData passes for sure while S0's refused labels
    // are being found (had it passed earlier, the outcome would be the
    // same), and S1's are not looked for at all. The labels not numbered by
    // then, in S0 and in S1, wait, with their writes, and the application is
    // told so (code 7). Element objects and a tuple holding a label the host
    // numbered (T0's label 1, T2's new label, numbered with S2's first
    // answer; the host's table shows neither before the sets' inserts) or
    // one that waits read it, and the sets contain them, although no change
    // query followed. The next updateData delivers every good
    // write of both spaces, and each refused label is reported once over
    // both calls. The session's heartbeats are rare enough not to meet the
    // closed gate.
    void testBoundedUpdateDataKeepsTheGoodLabels()
    {
        const int count = 1000;
        const int count1 = 200;
        std::vector<std::string> labels;
        for (int i = 0; i < count; ++i)
            labels.push_back(i % 2 ? "good-" + std::to_string(i) + "-" : std::to_string(i) + std::string(1100, 'r'));
        std::vector<std::string> labels1;
        for (int i = 0; i < count1; ++i)
            labels1.push_back(i % 2 ? "fine-" + std::to_string(i) + "-" : std::to_string(i) + std::string(1100, 's'));
        E2e::TempFolder folder;
        const std::string scheme = "unix://";
        E2e::SocketRelay relay(folder.path() + "/relay.sock", m_host->url().substr(scheme.size()));
        // Label 3 goes in the requests of the labels 0-999, 0-499, 0-249,
        // 0-124, 0-61, 0-30, 0-14, 0-6, then 3-6.
        relay.holdClientAt(labels.at(3), 9);

        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setTimeout(120);
        config->setCharacterEncoding("UTF-8");
        config->setCommunicationConfig("{\"heartbeatInterval\": 600000}");
        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& messages = m_callBacks.back();
        varnu::ISession* session = varnu::openSession(relay.url().c_str(), "demo", config.get());
        CPPUNIT_ASSERT(session);
        session->setCallBack(&messages);
        varnu::IMultiDimData* p = session->openMultiDim("P");
        for (int i = 0; i < count; ++i)
            p->insert(triple(labels[static_cast<size_t>(i)], "uno", "en"), i + 1.0);
        for (int i = 0; i < count1; ++i)
            p->insert(triple("one", labels1[static_cast<size_t>(i)], "en"), -i - 1.0);
        Holders holders = holdNewLabels(*session, *p, labels1.at(7));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));

        // The gate closes after about a dozen round trips: 5 s leave room
        // for them on a loaded machine (a gate that never closed leaves the
        // same outcome, with more labels waiting).
        session->updateData(5);
        const Texts first = takeCodedTexts(messages);
        const std::string waits = "7 Session: Timeout while waiting for new elementnumbers: ";
        CPPUNIT_ASSERT_EQUAL_MESSAGE(join(first), 1L, std::count_if(first.begin(), first.end(), [&](const std::string& m) {
                                         return m.compare(0, waits.size(), waits) == 0 &&
                                                m.find(" wait for the next flush, with the writes that need them.") !=
                                                    std::string::npos;
                                     }));
        holders.expectTheirLabels("labels wait");
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(messages));
        relay.release();
        session->updateData(0);
        Texts reported = takeCodedTexts(messages);
        CPPUNIT_ASSERT(std::none_of(reported.begin(), reported.end(),
                                    [](const std::string& m) { return m.compare(0, 2, "7 ") == 0; }));
        holders.expectTheirLabels("after the next flush");
        reported.insert(reported.end(), first.begin(), first.end());
        for (const std::vector<std::string>* space : {&labels, &labels1}) {
            for (size_t i = 0; i < space->size(); ++i) {
                const std::string& label = (*space)[i];
                const std::string named =
                    "The host refused the new label '" +
                    (i % 2 ? label : label.substr(0, 64) + "... (" + std::to_string(label.size()) + " bytes)") + "'";
                const long times = std::count_if(reported.begin(), reported.end(), [&](const std::string& m) {
                    return m.find(named) != std::string::npos;
                });
                CPPUNIT_ASSERT_EQUAL_MESSAGE(label.substr(0, 8), i % 2 ? 0L : 1L, times);
            }
        }
        holders.close();
        p->close();
        session->close();

        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& readerMessages = m_callBacks.back();
        varnu::ISession* reader = m_host->open("UTF-8", &readerMessages);
        varnu::ISetData* t0 = reader->openSet("T0");
        varnu::ISetData* t1 = reader->openSet("T1");
        varnu::ISetData* t2 = reader->openSet("T2");
        varnu::IMultiDimData* readP = reader->openMultiDim("P");
        int missing = 0;
        for (int i = 1; i < count; i += 2) {
            const std::string& label = labels[static_cast<size_t>(i)];
            if (!t0->contains(label.c_str()) || readP->getDouble(triple(label, "uno", "en")) != i + 1.0)
                ++missing;
        }
        int missing1 = 0;
        for (int i = 1; i < count1; i += 2) {
            const std::string& label = labels1[static_cast<size_t>(i)];
            if (!t1->contains(label.c_str()) || readP->getDouble(triple("one", label, "en")) != -i - 1.0)
                ++missing1;
        }
        CPPUNIT_ASSERT_EQUAL(0, missing);
        CPPUNIT_ASSERT_EQUAL(0, missing1);
        CPPUNIT_ASSERT(t2->contains(Holders::kNewInT2));
        CPPUNIT_ASSERT_EQUAL(Texts(), takeCodedTexts(readerMessages));
        readP->close();
        t2->close();
        t1->close();
        t0->close();
        m_host->close(reader);
    }

private:
    static varnu::Tuple triple(const std::string& first, const std::string& second, const std::string& third)
    {
        varnu::Tuple tuple;
        tuple.add(first.c_str()).add(second.c_str()).add(third.c_str());
        return tuple;
    }

    // Element objects and a tuple of P holding new labels of
    // testBoundedUpdateDataKeepsTheGoodLabels: T0's label 1 (numbered before
    // the gate closes), T0's label 5 and a good label of T1 (both wait), and
    // a label new to T2 (numbered with S2's first answer), which an element
    // adds. Each reads its label, and its set contains it.
    struct Holders {
        static constexpr const char* kNewInT2 = "held-in-t2";
        struct Held {
            varnu::IElement* element;
            varnu::ISetData* set;
            std::string label;
        };
        std::vector<Held> elements;
        varnu::ITuple* tuple;
        std::vector<std::string> tupleLabels;

        void expectTheirLabels(const std::string& when) const
        {
            for (const Held& h : elements) {
                const std::string what = when + ", " + h.label;
                const char* label = h.element->getLabel();
                CPPUNIT_ASSERT_MESSAGE(what, label);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, h.label, std::string(label));
                CPPUNIT_ASSERT_MESSAGE(what, h.set->contains(h.label.c_str()));
            }
            for (int i = 0; i < static_cast<int>(tupleLabels.size()); ++i) {
                const char* label = tuple->getElement(i)->getLabel();
                CPPUNIT_ASSERT_MESSAGE(when + ", tuple", label);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(when + ", tuple", tupleLabels[static_cast<size_t>(i)], std::string(label));
            }
        }
        void close()
        {
            for (const Held& h : elements) {
                h.element->close();
                h.set->close();
            }
            tuple->close();
        }
    };

    static Holders holdNewLabels(varnu::ISession& session, varnu::IMultiDimData& p, const std::string& waitingInT1)
    {
        Holders holders;
        const struct {
            const char* set;
            std::string label;
        } held[] = {{"T0", "good-1-"}, {"T0", "good-5-"}, {"T1", waitingInT1}, {"T2", Holders::kNewInT2}};
        for (const auto& h : held) {
            varnu::ISetData* set = session.openSet(h.set);
            varnu::IElement* element = set->createElement();
            element->add(h.label.c_str());
            holders.elements.push_back(Holders::Held{element, set, h.label});
        }
        holders.tupleLabels = {"good-1-", waitingInT1, Holders::kNewInT2};
        holders.tuple = p.createTuple();
        holders.tuple->setTuple(E2e::tupleOf(holders.tupleLabels));
        return holders;
    }

    static std::string join(const Texts& texts)
    {
        std::string all;
        for (const std::string& text : texts)
            all += text + "\n";
        return all;
    }

    // What a session of its own reads on the host after a row: the labels
    // written before and after the refused one, and the texts.
    void expectOnTheHost(const std::string& what, const std::string& tag, const std::string& bad, bool next)
    {
        m_callBacks.emplace_back();
        TestSupport::CollectingCallBack& messages = m_callBacks.back();
        varnu::ISession* reader = m_host->open("UTF-8", &messages);
        varnu::ISetData* t0 = reader->openSet("T0");
        varnu::ISetData* t1 = reader->openSet("T1");
        varnu::ISetData* s0 = reader->openSet("S0");
        varnu::IMultiDimData* sp = reader->openMultiDim("sP");
        CPPUNIT_ASSERT_MESSAGE(what, t0->contains(("before" + tag).c_str()));
        CPPUNIT_ASSERT_MESSAGE(what, t0->contains(("later" + tag).c_str()));
        CPPUNIT_ASSERT_MESSAGE(what, t1->contains(("after" + tag).c_str()));
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, next, t0->contains(("next" + tag).c_str()));
        CPPUNIT_ASSERT_MESSAGE(what, !s0->contains(bad.c_str()));
        CPPUNIT_ASSERT_MESSAGE(what, !t0->contains(("bulk" + tag).c_str()) && !t1->contains(("bulk" + tag).c_str()));
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, "before" + tag, std::string(sp->getString(pair("one", "uno"))));
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, "after" + tag, std::string(sp->getString(pair("two", "dos"))));
        if (next)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, "next" + tag, std::string(sp->getString(pair("four", "cuatro"))));
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts(), takeCodedTexts(messages));
        sp->close();
        s0->close();
        t1->close();
        t0->close();
        m_host->close(reader);
    }

};

CPPUNIT_TEST_SUITE_REGISTRATION(RefusedWritesE2eTest);
