// What every set shares, against the in-process mock host: buffered inserts
// and deletes and their flushes, the element operations, failed opens,
// closing, late answers for a set that went, and the stored element number.
#include "ErrorTestSupport.h"
#include "SetTestSupport.h"
#include "WritesAfterLastClose.h"

#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/IntegerRootSet.h"
#include "sets/IntegerSubSet.h"
#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSet.h"
#include "sets/LabelSubSet.h"
#include "testhost/MockCallBackSessionClose.h"
#include "testhost/MockElementSpace.h"

#include <thread>

using duzo4rar::Element;
using duzo4rar::IntegerRootSet;
using duzo4rar::IntegerSubSet;
using duzo4rar::InternalException;
using duzo4rar::LabelRootSet;
using duzo4rar::LabelSubSet;

namespace SetTest {

class BaseSetTest : public SetFixture {
    CPPUNIT_TEST_SUITE(BaseSetTest);
    CPPUNIT_TEST(testInsertsThenDeletesInOneFlushEach);
    CPPUNIT_TEST(testElementOperations);
    CPPUNIT_TEST(testFailedOpenLeavesNoSet);
    CPPUNIT_TEST(testCloseFlushesAndReleasesTheParents);
    CPPUNIT_TEST(testParentFailingAsItGoesWithItsSubset);
    CPPUNIT_TEST(testParentFailingUnderARaisingCallBack);
    CPPUNIT_TEST(testBothFailingUnderARaisingCallBack);
    CPPUNIT_TEST(testBothFailingAsTheyGoWhileAllDataClose);
    CPPUNIT_TEST(testLateContentsAfterTheSetWent);
    CPPUNIT_TEST(testLateFlushAnswerAfterTheSessionWent);
    CPPUNIT_TEST(testStoredElementPerThread);
    CPPUNIT_TEST_SUITE_END();

public:
    // Buffered inserts and deletes of real numbers stay in the buffers until
    // a waiting flush, which sends each kind in chunks of MaxTransmitSize / 4
    // (1280) numbers, in buffer order.
    void testInsertsThenDeletesInOneFlushEach()
    {
        const struct {
            const char* root;
            const char* subset;
            int count;
            int maxBuffer;
            std::vector<size_t> calls;
        } cases[] = {
            {"S5", "T5", 500, 8192, {500}},
            {"S6", "T6", 1281, 65536, {1280, 1}},
        };
        answerInline();
        for (const auto& c : cases) {
            SessionTestAccess::config(*m_session).setMaxTransmitSize(5120);
            SessionTestAccess::config(*m_session).setMaxBufferSize(c.maxBuffer);
            std::vector<std::string> texts{""};
            for (int i = 1; i <= c.count; ++i)
                texts.push_back("l" + std::to_string(i));
            std::vector<const char*> labels;
            for (const std::string& text : texts)
                labels.push_back(text.c_str());
            addLabelSpace(c.root, labels);
            addSubSet(c.subset, c.root, {});
            LabelSubSet* set = open<LabelSubSet>(c.subset);
            RecordingSetMock* host = mock(c.subset);

            for (int i = 1; i <= c.count; ++i)
                set->add(labels[static_cast<size_t>(i)]);
            CPPUNIT_ASSERT_MESSAGE(c.subset, host->inserts.empty());
            m_session->updateData(0);
            std::vector<size_t> sizes;
            for (const auto& chunk : host->inserts)
                sizes.push_back(chunk.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, c.calls, sizes);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, c.count, set->getCardinality());

            for (int i = 1; i <= c.count; ++i) {
                set->remove(labels[static_cast<size_t>(i)]);
                // The first delete reserves 16 slots (64 bytes), the 17th 32
                // more (128 bytes).
                if (i == 1 || i == 17) {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, size_t(i == 1 ? 16 : 48),
                                                 BaseSetTestAccess::deleteSlots(*set));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, i == 1 ? 64 : 192, m_session->getBufferSize());
                }
            }
            CPPUNIT_ASSERT_MESSAGE(c.subset, host->deletes.empty());
            // A delete pending anywhere in the root set's space makes a
            // cardinality of another set of it wait for the flush first.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, c.count, registered(c.root)->getCardinality());
            sizes.clear();
            std::vector<int> deleted;
            for (const auto& chunk : host->deletes) {
                sizes.push_back(chunk.size());
                deleted.insert(deleted.end(), chunk.begin(), chunk.end());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, c.calls, sizes);
            for (int i = 1; i <= c.count; ++i)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, i, deleted.at(static_cast<size_t>(i - 1)));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, 0, set->getCardinality());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, size_t(0), BaseSetTestAccess::deleteSlots(*set));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.subset, 0, m_session->getBufferSize());
        }
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // The application's element objects, seen through what a set asks of
    // them: their set and their number.
    void testElementOperations()
    {
        standardWorld();
        LabelRootSet* s0 = open<LabelRootSet>("S0");
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        LabelRootSet* s1 = open<LabelRootSet>("S1");
        IntegerSubSet* subInt = open<IntegerSubSet>("SubInt");
        IntegerRootSet* integers = open<IntegerRootSet>("Integers");
        const Element& ofS0 = element(s0, 5);
        const Element& ofT0 = element(t0, 7);
        const Element& ofS1 = element(s1, 1);
        const Element& hole = element(s0, 4);
        const Element& ofSubInt = element(subInt, duzo4rar::integerElNr(9));

        CPPUNIT_ASSERT(t0->isCompatible(ofS0) && s0->isCompatible(ofT0) && !t0->isCompatible(ofS1));
        CPPUNIT_ASSERT(integers->isCompatible(ofSubInt) && !integers->isCompatible(ofS0));
        // Number 1 is in T0, but the element of S1 is another label.
        CPPUNIT_ASSERT(!t0->containsElement(ofS1));
        CPPUNIT_ASSERT(t0->containsElement(ofS0) && s0->containsElement(ofT0));
        CPPUNIT_ASSERT(integers->containsElement(ofSubInt) && !subInt->containsElement(ofSubInt));

        t0->addElement(ofT0);
        subInt->add(9);
        CPPUNIT_ASSERT(t0->containsElement(ofT0) && subInt->containsElement(ofSubInt));
        const std::vector<varnu::VarnuMessage> none = m_callBack.received;
        CPPUNIT_ASSERT(none.empty());

        const struct {
            const char* what;
            std::function<void()> operation;
            const char* text;
        } refusals[] = {
            {"remove of another root set", [&] { t0->removeElement(ofS1); }, "T0: This is not an element of S0."},
            {"add of another root set", [&] { t0->addElement(ofS1); }, "T0: This is not an element of S0."},
            {"add of a hole", [&] { t0->addElement(hole); }, "T0: Element does not exist."},
        };
        for (const auto& r : refusals) {
            try {
                r.operation();
                CPPUNIT_FAIL(std::string(r.what) + ": no InternalException");
            } catch (InternalException& e) {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, size_t(1), e.getMessages().size());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, varnu::InvalidUse, e.getMessages()[0].code);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(r.what, std::string(r.text), e.getMessages()[0].text);
            }
        }
        CPPUNIT_ASSERT_EQUAL(0, BaseSetTestAccess::deleteCount(*t0));
        CPPUNIT_ASSERT_EQUAL(6, t0->getCardinality());

        // The public forms refuse a null element, once each.
        const varnu::IElement* foreign = nullptr;
        CPPUNIT_ASSERT(!t0->contains(foreign));
        CPPUNIT_ASSERT(!integers->contains(foreign));
        t0->remove(foreign);
        t0->add(foreign);
        subInt->add(foreign);
        CPPUNIT_ASSERT(!t0->elementCompatible(foreign));
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"T0: This is not an element of S0.",
                                                       "Integers: This is not an element of Integers.",
                                                       "T0: This is not an element of S0.",
                                                       "T0: This is not an element of S0.",
                                                       "SubInt: This is not an element of Integers."}),
                             takeMessages());
    }

    // A set whose opening fails closes its host object and deletes itself;
    // the session keeps nothing of it, nor of the parents opened for it.
    void testFailedOpenLeavesNoSet()
    {
        standardWorld();
        addSubSet("Orphan", "", {1});
        addSubSet("Mixed", "SubInt", {1});
        addSubSet("IntOfS0", "S0", integers({1}), false, duzo4rar::RemoteIntegerSubSet);
        addSubSet("Lost", "nosuch", {1});
        addSubSet("A", "B", {1});
        addSubSet("B", "A", {1});
        mock("T1")->setDefaultError();
        const struct {
            const char* name;
            int code;
            const char* text;
        } cases[] = {
            {"T1", 666, "T1: muhahahahahaha"},
            {"Orphan", 9, "Session: Was not able to determine the parent set for subset Orphan."},
            {"Mixed", 9, "Session: The parent set SubInt of subset Mixed is not a label set."},
            {"IntOfS0", 9, "Session: The parent set S0 of subset IntOfS0 is not an integer set."},
            {"Lost", 4, "Session: identifier not found"},
            {"A", 9, "Session: The parent sets of subset A nest deeper than the client accepts."},
        };
        for (const auto& c : cases) {
            const int closes = mock(c.name)->closeCalls;
            CPPUNIT_ASSERT_MESSAGE(c.name, !m_session->openSet(c.name));
            const std::vector<varnu::VarnuMessage> received = m_callBack.received;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, std::vector<std::string>{c.text}, takeMessages());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.code, static_cast<int>(received[0].code));
            // Only "Integers" stays registered.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, size_t(1), SessionTestAccess::dataCount(*m_session));
            CPPUNIT_ASSERT_MESSAGE(c.name, mock(c.name)->closeCalls > closes);
        }
        // The parents opened on the way were closed again.
        CPPUNIT_ASSERT(mock("SubInt")->closeCalls > 0 && mock("S0")->closeCalls > 0);
        CPPUNIT_ASSERT(m_session->getCreateElementSpace("S0")->getSets().empty());
        CPPUNIT_ASSERT(dynamic_cast<IntegerRootSet*>(registered("Integers"))->getChildren().empty());
    }

    void testCloseFlushesAndReleasesTheParents()
    {
        standardWorld();
        LabelSubSet* u0 = open<LabelSubSet>("U0");
        CPPUNIT_ASSERT_EQUAL(size_t(4), SessionTestAccess::dataCount(*m_session));
        u0->add("three");
        u0->close();
        // The waiting flush sent the insert before the set went; the parents
        // that only U0 held went with it.
        CPPUNIT_ASSERT_EQUAL(size_t(1), mock("U0")->inserts.size());
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
        for (const char* name : {"U0", "T0", "S0"})
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, 1, mock(name)->closeCalls);
        CPPUNIT_ASSERT(m_session->getCreateElementSpace("S0")->getSets().empty());
        CPPUNIT_ASSERT(takeMessages().empty());
        // Opened again, the chain works as before.
        u0 = open<LabelSubSet>("U0");
        CPPUNIT_ASSERT(u0->contains("three"));
    }

    // The contents are held at a closed gate until the wait has expired and
    // the set is gone; then they arrive and must change nothing.
    void testLateContentsAfterTheSetWent()
    {
        standardWorld();
        {
            Common::ScopedLock guard(m_gate.lock);
            m_gate.open = false;
        }
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        // The label table arrives on its own threads: loaded before the wait
        // gets short.
        t0->labelSpace()->internalGetLabels();
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));
        CPPUNIT_ASSERT(!t0->contains("one"));
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"T0: Timeout while waiting for set data."}, takeMessages());
        t0->close();
        m_gate.activate();
        mock("T0")->waitForThreadsToStop();

        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromSeconds(60));
        t0 = open<LabelSubSet>("T0");
        CPPUNIT_ASSERT(t0->contains("one"));
        CPPUNIT_ASSERT_EQUAL(5, t0->getCardinality());
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // A flush answer held at a closed gate until the flush wait has expired
    // and the session is gone: it arrives at the set's receiver, which no
    // longer reaches the session.
    void testLateFlushAnswerAfterTheSessionWent()
    {
        standardWorld();
        Common::SmartPtr<RecordingSetMock> host(mock("T0"));
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        t0->add("seven");
        {
            Common::ScopedLock guard(m_gate.lock);
            m_gate.open = false;
        }
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"Session: Timeout while waiting for flushes to return."},
                             takeMessages());
        CPPUNIT_ASSERT_EQUAL(size_t(1), host->inserts.size());
        Session* session = m_session;
        m_session = nullptr;
        session->close();
        m_gate.activate();
        host->waitForThreadsToStop();
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // Set operations of sessions on different threads each keep their own.
    void testStoredElementPerThread()
    {
        BaseSet::setStoredElement(5);
        ElNr seen = 0;
        std::thread other([&seen] {
            BaseSet::setStoredElement(-7);
            seen = BaseSet::getStoredElement();
        });
        other.join();
        CPPUNIT_ASSERT_EQUAL(-7, seen);
        CPPUNIT_ASSERT_EQUAL(5, BaseSet::getStoredElement());
    }
    // T1 fails to send its insert as it goes, and S1's, which only T1
    // holds (the host refuses both), and the call-back that receives the
    // failure closes all data while T1 destroys itself: the session stays,
    // S1 went with T1, and each refusal reached the call-back once.
    void testBothFailingAsTheyGoWhileAllDataClose()
    {
        standardWorld();
        varnu::ISetData* s1 = m_session->openSet("S1");
        varnu::ISetData* t1 = m_session->openSet("T1");
        bothPendingAndRefused(s1, t1);
        ClosingCallBack closing(m_session, false);
        // The host takes everything from now on, so that closing all data
        // sends what is left.
        closing.first = [this] {
            mock("S1")->status = DUVE::Status();
            mock("T1")->status = DUVE::Status();
        };
        m_session->setCallBack(&closing);

        t1->close();

        CPPUNIT_ASSERT_EQUAL(1, closing.calls);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"666 Session: muhahahahahaha", "666 Session: muhahahahahaha"}),
                             ErrorTest::codesAndTexts(closing.received));
        m_session->setCallBack(&m_callBack);
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
    }

    // A subset goes and takes its parent, which only it still held, with it;
    // the parent's new label fails to flush as the parent goes, and the
    // call-back that receives the failure closes the session while the
    // subset is still destroying itself: the session leaves the subset to
    // finish that, and nothing of either is touched twice.
    void testParentFailingAsItGoesWithItsSubset()
    {
        standardWorld();
        // Kept by the fixture after the host's session forgot them.
        RecordingSetMock* s1Host = mock("S1");
        RecordingSetMock* t1Host = mock("T1");
        varnu::ISetData* s1 = m_session->openSet("S1");
        varnu::ISetData* t1 = m_session->openSet("T1");
        TestSupport::addAfterTheLastClose(s1, "gamma");
        s1Host->setDefaultError();
        duzo4rar::MockCallBackSessionClose closer;
        closer.m_SessionToClose = m_session;
        m_session->setCallBack(&closer);
        // Closed by the call-back.
        m_session = nullptr;
        t1->close();
        CPPUNIT_ASSERT_EQUAL(size_t(1), closer.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(666, static_cast<int>(closer.m_messages[0].code));
        CPPUNIT_ASSERT_EQUAL(1, s1Host->closeCalls);
        CPPUNIT_ASSERT_EQUAL(1, t1Host->closeCalls);
    }

    // As above, but the call-back raises as the default call-back does: the
    // subset still leaves the session and can be opened again.
    void testParentFailingUnderARaisingCallBack() { subsetGoesWithFailingParent(false); }
    // The subset's own new label fails too, before its parent's: each
    // failure reaches the call-back once, and the subset's own is not lost.
    void testBothFailingUnderARaisingCallBack() { subsetGoesWithFailingParent(true); }

private:
    // T1 goes and takes S1, which only it held, with it; S1's write fails
    // as S1 goes (its new label's insert; with ownFailure its delete, after
    // T1's insert failed first), and a raising call-back receives the
    // failures.
    void subsetGoesWithFailingParent(bool ownFailure)
    {
        standardWorld();
        varnu::ISetData* s1 = m_session->openSet("S1");
        varnu::ISetData* t1 = m_session->openSet("T1");
        duzo4rar::MockElementSpace* labels = m_mock->getMockES("S1");
        if (ownFailure) {
            bothPendingAndRefused(s1, t1);
        } else {
            TestSupport::addAfterTheLastClose(s1, "gamma");
            mock("S1")->setDefaultError();
        }
        ErrorTest::RecordingCallBack raising(m_session, ErrorTest::RecordingCallBack::CloseNothing, true);
        m_session->setCallBack(&raising);
        ErrorTest::CallBackRestore restore{m_session, &m_callBack};

        CPPUNIT_ASSERT_THROW(t1->close(), varnu::Exception);

        const std::vector<std::string> failure{"666 Session: muhahahahahaha"};
        std::vector<std::string> expected(failure);
        if (ownFailure)
            expected.push_back(failure[0]);
        CPPUNIT_ASSERT_EQUAL(expected, ErrorTest::codesAndTexts(raising.received));
        CPPUNIT_ASSERT_EQUAL(size_t(1), SessionTestAccess::dataCount(*m_session));
        labels->status = DUVE::Status();
        mock("S1")->status = DUVE::Status();
        mock("T1")->status = DUVE::Status();
        LabelSubSet* again = open<LabelSubSet>("T1");
        CPPUNIT_ASSERT(again->contains("alpha"));
        CPPUNIT_ASSERT(takeMessages().empty());
    }

    // T1 holds an insert, S1 (closed by the application, held by T1) a
    // delete, and the host refuses both: a flush fails at the inserts and
    // leaves the delete for the next one.
    void bothPendingAndRefused(varnu::ISetData* s1, varnu::ISetData* t1)
    {
        t1->add("beta");
        TestSupport::addAfterTheLastClose(s1, "gamma");
        mock("T1")->setDefaultError();
        mock("S1")->setDefaultError();
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(BaseSetTest);

} // namespace SetTest
