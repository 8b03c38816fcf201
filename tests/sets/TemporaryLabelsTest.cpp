// The temporary labels of a label element space against a fake host whose
// answers arrive on the caller's thread or when the test delivers them: the
// index that finds a new label (ignoring case) and the lookup by temporary
// number answer as a scan of the lists does, through every road that
// changes the lists; and after a bounded updateData whose deadline passed
// while the refused labels were being found, element objects and tuple
// positions still read their labels, whether the host numbered them or they
// wait for the next flush; a label the host numbered is found by label no
// more once a table load shows it removed, and its number names it still.
#include "ClientDoubles.h"
#include "SessionTestSupport.h"

#include "sets/LabelElementSpace.h"
#include "testhost/LabelElementSpaceTestAccess.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using duzo4rar::ElementSpace;
using duzo4rar::ElNr;
using duzo4rar::LabelElementSpace;
using duzo4rar::LabelElementSpaceTestAccess;
using duzo4rar::NoElementNr;
using duzo4rar::SessionTestAccess;

namespace SessionTest {

namespace {

std::string withCase(const std::string& label, int (*change)(int))
{
    std::string changed(label);
    for (char& c : changed)
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return changed;
}

} // namespace

class TemporaryLabelsTest : public SessionFixtureBase {
    CPPUNIT_TEST_SUITE(TemporaryLabelsTest);
    CPPUNIT_TEST(testIndexAnswersAsTheScan);
    CPPUNIT_TEST(testHoldersReadTheirLabelsWhileLabelsWait);
    CPPUNIT_TEST(testTableLoadsAnswerForNumberedLabels);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        SessionFixtureBase::setUp();
        for (int i = 0; i < 2; ++i) {
            m_hosts[i] = new FakeElementSpace();
            m_hosts[i]->refuses = [](const std::string& label) { return label.compare(0, 3, "bad") == 0; };
        }
        m_hosts[0]->table = {"", "a", "b"};
        m_hosts[1]->table = {"", "x"};
        m_remote->elementSpaces["S0"] = m_hosts[0];
        m_remote->elementSpaces["S1"] = m_hosts[1];
        m_spaces[0] = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S0"));
        m_spaces[1] = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S1"));
        CPPUNIT_ASSERT(m_spaces[0] && m_spaces[1]);
        m_roots[0] = new RecordingRootSet(m_session, "S0", m_log);
        m_roots[1] = new RecordingRootSet(m_session, "S1", m_log);
        m_sets.emplace_back(m_roots[0]);
        m_sets.emplace_back(m_roots[1]);
        m_roots[0]->join(m_spaces[0]);
        m_roots[1]->join(m_spaces[1]);
    }

    void tearDown() override
    {
        closeSession();
        m_sets.clear();
        m_hosts[0] = m_hosts[1] = nullptr;
        SessionFixtureBase::tearDown();
    }

    // Each step changes the temporary lists by another road; after each,
    // every label used so far, in three letter cases, and every temporary
    // number the session handed out are looked up through the index and by
    // a scan of the lists, which must agree.
    void testIndexAnswersAsTheScan()
    {
        const struct {
            const char* what;
            std::function<void()> step;
            size_t waiting; // temporary labels in S0 after the step
        } steps[] = {
            {"new labels, one again in another case",
             [&] {
                 for (const char* label : {"Gamma", "DELTA", "\xc3\x84pfel", "gAMMA", "delta", "Gamma2"})
                     add(0, label);
             },
             4},
            {"the same labels in the other space", [&] { add(1, "gamma"); }, 4},
            {"a flush numbers them; a label refused, added again in another case",
             [&] {
                 add(0, "bad-1");
                 m_session->updateData(0);
                 takeCodedMessages();
                 add(0, "BAD-1");
                 add(0, "Delta"); // the host's now
             },
             1},
            {"a realisation that timed out drops them; added again",
             [&] {
                 m_hosts[0]->holdNewLabels = true;
                 SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));
                 m_session->updateData(0);
                 SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromSeconds(60));
                 m_hosts[0]->holdNewLabels = false;
                 takeCodedMessages();
                 add(0, "bad-1");
                 add(0, "epsilon");
             },
             2},
            {"clearBuffers", [&] {
                 m_session->clearBuffers();
                 add(0, "EPSILON");
             },
             1},
            {"a bounded updateData keeps labels waiting",
             [&] {
                 m_session->updateData(0);
                 keepLabelsWaiting();
             },
             4},
            {"the next flush numbers the waiting ones", [&] {
                 m_session->updateData(0);
                 takeCodedMessages();
             },
             0},
        };
        for (const auto& s : steps) {
            s.step();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(s.what, s.waiting,
                                         LabelElementSpaceTestAccess::temporaries(*m_spaces[0]).size());
            for (LabelElementSpace* space : m_spaces)
                expectIndexAgrees(s.what, *space);
        }
    }

    // A bounded updateData runs out of time while the refused labels of S0
    // are being found (the host holds its answer to the second half of the
    // request): g1 to g3 have the host's numbers, bad1 is refused, bad2 and
    // g4 to g6 wait for the next flush; S1's h1 was numbered with the first
    // answer. No change query follows. Element objects and a tuple holding
    // those labels read them, a lookup by label finds them, before and after
    // the next flush numbers the waiting ones.
    void testHoldersReadTheirLabelsWhileLabelsWait()
    {
        keepLabelsWaiting();
        const struct {
            const char* what;
            duzo4rar::Element* holder;
            const char* label;
            ElNr number; // now: the host's number, or the temporary one it waits with
        } holders[] = {
            {"numbered in a slice", m_holders.at(0), "g1", 3},
            {"waiting", m_holders.at(1), "g5", -3},
            {"numbered with the first answer, the other space", m_holders.at(2), "h1", 2},
            {"tuple position, numbered in a slice", m_tuple->internalGetElement(0), "g2", 4},
            {"tuple position, waiting", m_tuple->internalGetElement(1), "g6", -4},
        };
        for (const auto& h : holders) {
            CPPUNIT_ASSERT_EQUAL_MESSAGE(h.what, h.number, h.holder->getElementNr());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(h.what, std::string(h.label), std::string(h.holder->getLabel()));
            LabelElementSpace* space = h.label[0] == 'h' ? m_spaces[1] : m_spaces[0];
            CPPUNIT_ASSERT_EQUAL_MESSAGE(h.what, h.number, space->getElement(withCase(h.label, ::toupper).c_str()));
            CPPUNIT_ASSERT_MESSAGE(h.what, space->validElnr(h.number));
        }
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);

        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 S0: The host refused the new label 'bad2'; it is dropped "
                                                       "with the writes that need it.",
                                                       "5 S0: label 0 of the request is refused"}),
                             takeCodedMessages());
        for (const auto& h : holders) {
            CPPUNIT_ASSERT_MESSAGE(h.what, h.holder->getElementNr() > 0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(h.what, std::string(h.label), std::string(h.holder->getLabel()));
        }
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"", "a", "b", "g1", "g2", "g3", "g4", "g5", "g6"}),
                             m_hosts[0]->table);
    }

    // The labels the host numbered beyond the table loaded last are found
    // until a table load shows them; from then on the table alone answers:
    // once a later load shows one as no element of the root set (another
    // session removed it), the lookup by label passes over it, while its
    // number still names it.
    void testTableLoadsAnswerForNumberedLabels()
    {
        add(0, "g1");
        add(0, "g2");
        m_session->updateData(0);
        const ElNr g1 = m_spaces[0]->getElement("g1");
        CPPUNIT_ASSERT_EQUAL(ElNr(3), g1);
        // The host's notice that the table changed: the next lookup loads
        // it.
        const auto load = [&] {
            const size_t loads = m_hosts[0]->labelRequests.size();
            m_spaces[0]->onChanged();
            CPPUNIT_ASSERT_EQUAL(loads + 1, m_hosts[0]->labelRequests.size());
        };
        load();
        CPPUNIT_ASSERT_EQUAL(g1, m_spaces[0]->getElement("G1"));
        CPPUNIT_ASSERT_EQUAL(std::string("g1"), m_spaces[0]->getLabel(g1));

        m_hosts[0]->nonMembers.push_back(g1);
        load();
        CPPUNIT_ASSERT_EQUAL(NoElementNr, m_spaces[0]->getElement("g1"));
        CPPUNIT_ASSERT_EQUAL(std::string("g1"), m_spaces[0]->getLabel(g1));
        CPPUNIT_ASSERT(m_spaces[0]->validElnr(g1));
        CPPUNIT_ASSERT(!m_spaces[0]->isMember(g1));
        CPPUNIT_ASSERT_EQUAL(ElNr(4), m_spaces[0]->getElement("g2"));
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{}), takeCodedMessages());
    }

private:
    // Adds label to the root set of space k: a new label takes a temporary
    // number and the set an insert of it.
    ElNr add(int k, const char* label)
    {
        if (m_spaces[k]->obtainElement(label)) {
            m_roots[k]->insertExplicit(ElementSpace::s_StackElementNr);
            m_spaces[k]->signalInsert();
        }
        m_used.push_back(label);
        return ElementSpace::s_StackElementNr;
    }

    // The road of the bounded updateData described at
    // testHoldersReadTheirLabelsWhileLabelsWait; it leaves the holders in
    // m_holders (g1, g5, h1) and m_tuple (g2, g6), and only the host's
    // answer to the held half unanswered (it is stale by then). The session
    // reports the time-out (code 7) and bad1; those messages are taken.
    void keepLabelsWaiting()
    {
        std::map<std::string, ElNr> numbers;
        for (const char* label : {"g1", "bad1", "g2", "g3", "bad2", "g4", "g5", "g6"})
            numbers[label] = add(0, label);
        numbers["h1"] = add(1, "h1");
        m_holders = {heldElement(*m_roots[0], numbers["g1"]), heldElement(*m_roots[0], numbers["g5"]),
                     heldElement(*m_roots[1], numbers["h1"])};
        m_tuple = new duzo4rar::Tuple(2, {Common::SmartPtr<duzo4rar::BaseSet>(m_roots[0]),
                                          Common::SmartPtr<duzo4rar::BaseSet>(m_roots[0])});
        m_tuple->internalGetElement(0)->setElementNr(numbers["g2"]);
        m_tuple->internalGetElement(1)->setElementNr(numbers["g6"]);

        FakeElementSpace& host = *m_hosts[0];
        const std::vector<std::string> held = {"bad2", "g4", "g5", "g6"};
        host.beforeNewLabels = [&host, held](const std::vector<std::string>& labels) {
            if (labels == held)
                host.holdRequests = 1;
        };
        m_session->updateData(1);
        host.beforeNewLabels = nullptr;
        CPPUNIT_ASSERT_EQUAL(size_t(1), host.heldRequests());
        CPPUNIT_ASSERT(host.answerHeld());
        // In any order: which goes first is the flush's rule, not this
        // road's.
        std::vector<std::string> messages = takeCodedMessages();
        std::sort(messages.begin(), messages.end());
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 S0: The host refused the new label 'bad1'; it is dropped "
                                                       "with the writes that need it.",
                                                       "5 S0: label 0 of the request is refused",
                                                       "7 Session: Timeout while waiting for new elementnumbers: 4 new "
                                                       "labels wait for the next flush, with the writes that need "
                                                       "them."}),
                             messages);
    }

    // The index and the scan give the same temporary number for every label
    // used so far in three letter cases, and the same label for every
    // temporary number handed out; each label in use is found.
    void expectIndexAgrees(const std::string& what, LabelElementSpace& space)
    {
        const auto temporaries = LabelElementSpaceTestAccess::temporaries(space);
        for (const auto& t : temporaries) {
            CPPUNIT_ASSERT_MESSAGE(what + ": " + t.first,
                                   LabelElementSpaceTestAccess::indexed(space, t.first.c_str()) != NoElementNr);
        }
        for (const std::string& used : m_used) {
            for (const std::string& label : {used, withCase(used, ::toupper), withCase(used, ::tolower)}) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + label,
                                             LabelElementSpaceTestAccess::scanned(space, label.c_str()),
                                             LabelElementSpaceTestAccess::indexed(space, label.c_str()));
            }
        }
        for (ElNr n = -1; n >= -static_cast<ElNr>(m_used.size()); --n) {
            const std::string* label = LabelElementSpaceTestAccess::scannedLabel(space, n);
            const std::string number = what + ": " + std::to_string(n);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(number, label ? *label : std::string(), space.getLabel(n));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(number, label != nullptr, space.validElnr(n));
        }
    }

    EventLog m_log;
    Common::SmartPtr<FakeElementSpace> m_hosts[2];
    LabelElementSpace* m_spaces[2] = {nullptr, nullptr};
    RecordingRootSet* m_roots[2] = {nullptr, nullptr};
    std::vector<std::unique_ptr<duzo4rar::BaseSet> > m_sets;
    std::vector<std::string> m_used;
    std::vector<duzo4rar::Element*> m_holders;
    duzo4rar::Tuple* m_tuple = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(TemporaryLabelsTest);

} // namespace SessionTest
