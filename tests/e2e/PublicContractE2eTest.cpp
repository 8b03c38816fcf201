// What Varnu.h says of failures, held against the library as an application
// links it, on the stand-in host: the codes of writes to "Integers", of a
// connection that broke and of a host that stopped answering a run; a
// close() that fails still ends the session; an element whose setter found
// its label outside its set holds it, and a tuple holding it stays valid.
#include "HostProcess.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "CollectingCallBack.h"
#include "VectorAssertions.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using E2e::HostProcess;
using E2e::TempFolder;
using TestSupport::CollectingCallBack;

namespace {

// The one message the call-back received since it was last emptied; fails
// unless there was exactly one.
varnu::VarnuMessage takeOne(CollectingCallBack& callBack, const std::string& what)
{
    std::string texts;
    for (const varnu::VarnuMessage& m : callBack.received)
        texts += "\n  " + std::to_string(m.code) + " " + m.text;
    CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ":" + texts, size_t(1), callBack.received.size());
    varnu::VarnuMessage message = callBack.received[0];
    callBack.received.clear();
    callBack.calls = 0;
    return message;
}

void expectOne(CollectingCallBack& callBack, const std::string& what, varnu::VarnuMessageCode code,
               const std::string& text)
{
    const varnu::VarnuMessage message = takeOne(callBack, what);
    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, code, message.code);
    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, text, message.text);
}

std::string labelOf(const varnu::IElement* element)
{
    const char* label = element->getLabel();
    return label ? label : "(null)";
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A call back that closes the session again while it receives the messages
// of the session's close.
class ClosingCallBack : public varnu::ICallBack {
public:
    explicit ClosingCallBack(varnu::ISession* session) : m_session(session) {}
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override
    {
        ++calls;
        received += messages.size();
        m_session->close();
    }
    int calls = 0;
    size_t received = 0;

private:
    varnu::ISession* m_session;
};

} // namespace

class PublicContractE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(PublicContractE2eTest);
    CPPUNIT_TEST(testIntegersRefusesWrites);
    CPPUNIT_TEST(testBrokenConnectionIsCode9);
    CPPUNIT_TEST(testFailingCloseStillEndsTheSession);
    CPPUNIT_TEST(testCloseFromTheCallBackOfClose);
    CPPUNIT_TEST(testSetterOutsideTheSetKeepsTheElement);
    CPPUNIT_TEST(testMessagesNameWhatTheApplicationWrote);
    CPPUNIT_TEST(testSetCloseOnALostConnectionNamesTheSet);
    CPPUNIT_TEST(testDomainSetsAnswerWhileConst);
    CPPUNIT_TEST(testChangeReportNamesWhatTheApplicationHolds);
    CPPUNIT_TEST(testReadWhoseFlushTimesOutSaysWhatWent);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { openOnNewHost(); }

    void tearDown() override
    {
        if (m_session)
            m_session->close();
        m_session = nullptr;
        m_host.reset();
        m_folder.reset();
    }

    // "Integers" refuses add, remove and empty with code 9, the bulk forms
    // with code 4, all with the same text; it stays as it was.
    void testIntegersRefusesWrites()
    {
        varnu::ISetData* integers = m_session->openSet("Integers");
        varnu::IElement* five = integers->createElement();
        five->setIntLabel(5);
        const int values[] = {5};
        const char* const labels[] = {"5"};
        const struct {
            const char* what;
            std::function<void()> write;
            varnu::VarnuMessageCode code;
        } cases[] = {
            {"add(int)", [&] { integers->add(5); }, varnu::InternalError},
            {"add(label)", [&] { integers->add("5"); }, varnu::InternalError},
            {"add(element)", [&] { integers->add(five); }, varnu::InternalError},
            {"remove(int)", [&] { integers->remove(5); }, varnu::InternalError},
            {"remove(label)", [&] { integers->remove("5"); }, varnu::InternalError},
            {"remove(element)", [&] { integers->remove(five); }, varnu::InternalError},
            {"empty", [&] { integers->empty(); }, varnu::InternalError},
            {"appendLabels(int)", [&] { integers->appendLabels(values, 1); }, varnu::InvalidUse},
            {"setLabels(int)", [&] { integers->setLabels(values, 1); }, varnu::InvalidUse},
            {"appendLabels(label)", [&] { integers->appendLabels(labels, 1); }, varnu::InvalidUse},
            {"setLabels(label)", [&] { integers->setLabels(labels, 1); }, varnu::InvalidUse},
        };
        for (const auto& c : cases) {
            c.write();
            expectOne(m_callBack, c.what, c.code, "Integers: The integer root set is readonly.");
            CPPUNIT_ASSERT_MESSAGE(c.what, integers->contains(5) && integers->contains(1073741819));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 2147483640, integers->getCardinality());
        }

        // With the default call-back: code 9 is a varnu::Exception of no
        // subclass, code 4 an InvalidUseException.
        m_session->setCallBack(nullptr);
        try {
            integers->add(5);
            CPPUNIT_FAIL("add(5) on Integers did not throw");
        } catch (const varnu::InvalidUseException&) {
            CPPUNIT_FAIL("add(5) on Integers threw InvalidUseException");
        } catch (const varnu::Exception& e) {
            CPPUNIT_ASSERT_EQUAL(varnu::InternalError, e.which());
        }
        CPPUNIT_ASSERT_THROW(integers->setLabels(values, 1), varnu::InvalidUseException);
        m_session->setCallBack(&m_callBack);
        five->close();
        integers->close();
    }

    // Once the host has gone, a call that finds the connection broken
    // fails with code 9, naming its object and remote operation.
    void testBrokenConnectionIsCode9()
    {
        varnu::IScalarData* count = m_session->openScalar("count");
        CPPUNIT_ASSERT_EQUAL(7, count->asInt());
        killHost();

        count->setValue(8);
        const varnu::VarnuMessage write = takeOne(m_callBack, "setValue");
        CPPUNIT_ASSERT_EQUAL_MESSAGE(write.text, varnu::InternalError, write.code);
        CPPUNIT_ASSERT_MESSAGE(write.text, startsWith(write.text, "count."));

        CPPUNIT_ASSERT(!m_session->openScalar("title"));
        const varnu::VarnuMessage open = takeOne(m_callBack, "openScalar");
        CPPUNIT_ASSERT_EQUAL_MESSAGE(open.text, varnu::InternalError, open.code);
        CPPUNIT_ASSERT_MESSAGE(open.text, startsWith(open.text, "Session."));
        count->close();
    }

    // A close whose steps fail delivers their messages together, throws
    // with the default call-back, and ends the session all the same: its
    // transport's threads are gone.
    void testFailingCloseStillEndsTheSession()
    {
        // Kept open across the close, which closes it.
        CPPUNIT_ASSERT(m_session->openScalar("count"));
        killHost();

        m_session->setCallBack(nullptr);
        try {
            takeSession()->close();
            CPPUNIT_FAIL("close() with the host gone did not throw");
        } catch (const varnu::Exception& e) {
            CPPUNIT_ASSERT_EQUAL_MESSAGE(e.what(), varnu::InternalError, e.which());
            CPPUNIT_ASSERT_MESSAGE(e.what(), startsWith(e.what(), "Session.close: "));
        }
        CPPUNIT_ASSERT(TestSupport::waitFor([this] { return TestSupport::threadCount() <= m_threads; }));

        // The same with a call-back: one call with every message, and close
        // returns.
        openOnNewHost();
        CPPUNIT_ASSERT(m_session->openScalar("count"));
        killHost();
        takeSession()->close();
        CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
        CPPUNIT_ASSERT(!m_callBack.received.empty());
        for (const varnu::VarnuMessage& m : m_callBack.received)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(m.text, varnu::InternalError, m.code);
        CPPUNIT_ASSERT(TestSupport::waitFor([this] { return TestSupport::threadCount() <= m_threads; }));
    }

    // close() called from the call-back that receives the messages of a
    // close returns at once; the outer close ends the session.
    void testCloseFromTheCallBackOfClose()
    {
        killHost();
        ClosingCallBack closing(m_session);
        m_session->setCallBack(&closing);
        takeSession()->close();
        CPPUNIT_ASSERT_EQUAL(1, closing.calls);
        CPPUNIT_ASSERT(closing.received > 0);
        CPPUNIT_ASSERT(TestSupport::waitFor([this] { return TestSupport::threadCount() <= m_threads; }));
    }

    // A setter that finds the label in the root set but not in the set
    // fails with code 5 and leaves the element holding it: valid, outside
    // its set, its tuple valid but not in the view's domain. A label the
    // root set lacks leaves the element invalid.
    void testSetterOutsideTheSetKeepsTheElement()
    {
        varnu::IMultiDimData* p = m_session->openMultiDim("P");
        varnu::ITuple* tuple = p->createTuple();
        tuple->getElement(1)->setLabel("uno");
        tuple->getElement(2)->setLabel("en");
        varnu::IElement* first = tuple->getElement(0);

        // "ten" is in "S0", not in "T0" (one to nine).
        first->setLabel("ten");
        expectOne(m_callBack, "setLabel(ten)", varnu::RuntimeError, "T0: The label 'ten' does not exist in the set.");
        CPPUNIT_ASSERT_EQUAL(std::string("ten"), labelOf(first));
        CPPUNIT_ASSERT_EQUAL(-1, first->getOrdinal());
        CPPUNIT_ASSERT(tuple->isValid());
        CPPUNIT_ASSERT(p->tupleCompatible(tuple));
        CPPUNIT_ASSERT(!p->tupleValid(tuple));
        CPPUNIT_ASSERT(m_callBack.received.empty());

        first->setLabel("nosuch");
        expectOne(m_callBack, "setLabel(nosuch)", varnu::RuntimeError,
                  "T0: The label 'nosuch' does not exist in the root set.");
        CPPUNIT_ASSERT(!tuple->isValid());
        CPPUNIT_ASSERT_EQUAL(std::string("(null)"), labelOf(first));
        expectOne(m_callBack, "getLabel of nosuch", varnu::InvalidUse, "T0: Invalid element.");

        // setTuple leaves the failing position as setLabel does.
        varnu::Tuple outside;
        outside.add("ten").add("dos").add("tre");
        tuple->setTuple(outside);
        expectOne(m_callBack, "setTuple", varnu::RuntimeError, "T0: The label 'ten' does not exist in the set.");
        CPPUNIT_ASSERT(tuple->isValid());
        CPPUNIT_ASSERT_EQUAL(std::string("ten"), labelOf(first));
        CPPUNIT_ASSERT(!p->tupleValid(tuple));

        // An integer subset: "SubInt" holds 2, 4, ..., 12.
        varnu::ISetData* subInt = m_session->openSet("SubInt");
        varnu::IElement* three = subInt->createElement();
        three->setIntLabel(3);
        expectOne(m_callBack, "setIntLabel(3)", varnu::RuntimeError, "SubInt: The element '3' is not in the set.");
        CPPUNIT_ASSERT_EQUAL(3, three->getIntLabel());
        CPPUNIT_ASSERT_EQUAL(-1, three->getOrdinal());
        CPPUNIT_ASSERT(m_callBack.received.empty());

        three->close();
        subInt->close();
        tuple->close();
        p->close();
    }

    // A refusal names what the application wrote (an identifier and a view
    // by the name it opened, a label and an integer as it gave them) and a
    // bad argument is code 4 without a line feed of its own.
    void testMessagesNameWhatTheApplicationWrote()
    {
        varnu::IMultiDimData* p = m_session->openMultiDim("P");
        varnu::ISetData* subInt = m_session->openSet("SubInt");
        varnu::IScalarData* best = m_session->openScalar("best");
        // The second view of P: the library calls it P_1 inside.
        varnu::IFilter* free = p->createFilter();
        varnu::IDataView* all = p->openView(free);
        varnu::IFilter* fixed = p->createFilter();
        fixed->restrict(0, "one");
        fixed->restrict(1, "uno");
        fixed->restrict(2, "en");
        varnu::IDataView* one = p->openView(fixed);
        // Another session takes "seven" out of S0, which best's range is;
        // this session, which wrote nothing, still knows the label.
        CollectingCallBack otherMessages;
        std::unique_ptr<varnu::IConfig> otherConfig(varnu::createDefaultConfig());
        otherConfig->setInitLogger(false);
        varnu::ISession* other = varnu::openSession(m_url.c_str(), "demo", otherConfig.get());
        other->setCallBack(&otherMessages);
        varnu::ISetData* s0 = other->openSet("S0");
        s0->remove("seven");
        other->updateData(0);
        CPPUNIT_ASSERT(otherMessages.received.empty());

        const std::vector<double> values(5, 1.0);
        const int integers[] = {4};
        const struct {
            const char* what;
            std::function<void()> call;
            varnu::VarnuMessageCode code;
            std::string text;
        } cases[] = {
            {"openSet of a procedure", [&] { m_session->openSet("Solve"); }, varnu::InvalidUse,
             "Session: 'Solve' is a procedure, not an identifier"},
            {"openProcedure of an identifier", [&] { m_session->openProcedure("p"); }, varnu::InvalidUse,
             "Session: 'P' is an identifier, not a procedure"},
            {"an integer outside Integers", [&] { subInt->add(1073741823); }, varnu::InvalidUse,
             "SubInt: The integer 1073741823 is outside Integers (-1073741820 to 1073741819)."},
            {"a negative count", [&] { subInt->appendLabels(integers, -1); }, varnu::InvalidUse,
             "SubInt: The count -1 is negative."},
            {"a whole array of the wrong size", [&] { p->setValues(values.data(), 5); }, varnu::RuntimeError,
             "P: The arraysize: 5 is not the product of the cardinality of the domainsets: 729.\n"},
            {"a whole array of a negative count", [&] { p->setValuesCMO(values.data(), -5); }, varnu::RuntimeError,
             "P: The arraysize: -5 is not the product of the cardinality of the domainsets: 729.\n"},
            {"a tuple for a view that fixes every position",
             [&] { one->getDouble(varnu::Tuple().add("one").add("uno").add("en")); }, varnu::InvalidUse,
             "P: scalar 'P': tuple dimension must be 0, not 3.\n"},
            {"an element value the range no longer holds", [&] { best->setValue("seven"); }, varnu::RuntimeError,
             "best: 'seven' is not an element of the range S0"},
        };
        for (const auto& c : cases) {
            c.call();
            expectOne(m_callBack, c.what, c.code, c.text);
        }
        s0->close();
        other->close();
        one->close();
        all->close();
        fixed->close();
        free->close();
        best->close();
        subInt->close();
        p->close();
    }

    // The sets a view answers as its domain are const, and answer every
    // question that reads: enough for the count a whole array needs.
    // updateData(changed, ...) names the identifiers the application holds
    // that changed since the last report, which any updateData makes. A set
    // the application closed while the library keeps it (the domain of an
    // identifier still open) is not named: the application has no object
    // to be told of. Held, the same set is named; opened again, it is named
    // at its next change.
    void testChangeReportNamesWhatTheApplicationHolds()
    {
        varnu::IMultiDimData* p = m_session->openMultiDim("P");
        varnu::ISetData* t2 = m_session->openSet("T2");
        const char* first[] = {"report-a"};
        const char* second[] = {"report-b"};
        const char* third[] = {"report-c"};
        const auto contains = [](const std::vector<varnu::IData*>& changed, const varnu::IData* data) {
            return std::find(changed.begin(), changed.end(), data) != changed.end();
        };
        std::vector<varnu::IData*> changed;

        t2->appendLabels(first, 1);
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT(contains(changed, t2));

        // Reported by the updateData between: nothing is left.
        t2->appendLabels(second, 1);
        m_session->updateData(0);
        changed.clear();
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed.empty());

        // Closed by the application, kept as P's domain.
        t2->appendLabels(third, 1);
        t2->close();
        changed.clear();
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(size_t(0), changed.size());

        varnu::ISetData* again = m_session->openSet("T2");
        const char* fourth[] = {"report-d"};
        again->appendLabels(fourth, 1);
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT(contains(changed, again));
        again->close();
        p->close();
        CPPUNIT_ASSERT(m_callBack.received.empty());
    }

    void testDomainSetsAnswerWhileConst()
    {
        varnu::IMultiDimData* x = m_session->openMultiDim("iX"); // SubInt x T0
        varnu::ISetData* t0 = m_session->openSet("T0");
        varnu::IElement* five = t0->createElement();
        five->setLabel("five");
        const varnu::ISetData* subInt = x->getIndexDomain(0);
        const varnu::ISetData* labels = x->getIndexDomain(1);
        CPPUNIT_ASSERT(subInt && labels);
        const int count = subInt->getCardinality() * labels->getCardinality();
        CPPUNIT_ASSERT_EQUAL(6 * 9, count);
        CPPUNIT_ASSERT_EQUAL(varnu::DataType_Set, labels->getType());
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Set, subInt->getValueType());
        CPPUNIT_ASSERT_EQUAL(1, labels->getDimension());
        CPPUNIT_ASSERT(labels->contains("nine") && !labels->contains("ten") && labels->contains(five));
        CPPUNIT_ASSERT(subInt->contains(12) && !subInt->contains(7));
        // A question that fails reports as the non-const one does.
        CPPUNIT_ASSERT(!subInt->contains("twelve"));
        CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, takeOne(m_callBack, "contains(label) of an integer set").code);
        const std::vector<double> values(static_cast<size_t>(count), 2.5);
        x->setValues(values.data(), count);
        CPPUNIT_ASSERT_EQUAL(count, x->getCardinality());
        CPPUNIT_ASSERT(m_callBack.received.empty());
        five->close();
        t0->close();
        x->close();
    }

    // A set's close that sends its writes over a connection that broke names
    // the set and its close, not the session.
    void testSetCloseOnALostConnectionNamesTheSet()
    {
        varnu::ISetData* t0 = m_session->openSet("T0");
        t0->add("ten");
        killHost();
        t0->close();
        const varnu::VarnuMessage message = takeOne(m_callBack, "close");
        CPPUNIT_ASSERT_EQUAL_MESSAGE(message.text, varnu::InternalError, message.code);
        CPPUNIT_ASSERT_MESSAGE(message.text, startsWith(message.text, "T0.close: connection to " + m_url + " lost"));
    }

private:
    // A new stand-in host, listening on a Unix socket, and a session attached
    // to it with the collecting call-back installed.
    void openOnNewHost(int timeoutSeconds = 10)
    {
        m_session = nullptr;
        m_host.reset();
        m_folder.reset(new TempFolder());
        m_host.reset(new HostProcess({"--listen", "unix://" + m_folder->path() + "/host.sock"}));
        CPPUNIT_ASSERT_MESSAGE(m_host->errorOutput(), m_host->readLine(m_url));
        m_config.reset(varnu::createDefaultConfig());
        m_config->setInitLogger(false);
        m_config->setTimeout(timeoutSeconds);
        m_callBack = CollectingCallBack();
        m_threads = TestSupport::threadCount();
        m_session = varnu::openSession(m_url.c_str(), "demo", m_config.get());
        CPPUNIT_ASSERT(m_session);
        m_session->setCallBack(&m_callBack);
    }

    // A read that flushes (an element of a set by ordinal, with an insert
    // of the set buffered) on a host that stopped: its flush numbers the
    // session's new labels first, another root set's too, and the deadline
    // (the session's 1 s) passes. The read fails with the session's message,
    // which says what went: the other set's new label, which that set does
    // not hold once the host goes on. The insert the read needed goes with
    // the next flush.
    void testReadWhoseFlushTimesOutSaysWhatWent()
    {
        takeSession()->close();
        openOnNewHost(1);
        varnu::ISetData* t0 = m_session->openSet("T0");
        varnu::ISetData* s1 = m_session->openSet("S1");
        s1->add("trece");
        t0->add("ten");
        varnu::IElement* element = t0->createElement();
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), TestSupport::takeCodedTexts(m_callBack));
        m_host->signal(SIGSTOP);
        struct Resume {
            HostProcess& process;
            ~Resume() { process.signal(SIGCONT); }
        } resume{*m_host};
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_host->isStopped(); }));

        element->setOrdinal(10);

        expectOne(m_callBack, "setOrdinal", varnu::CommunicationError,
                  "Session: Timeout while waiting for new elementnumbers: 1 new label was not realised and is "
                  "dropped; no buffered write needed it.");
        m_host->signal(SIGCONT);
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), TestSupport::takeCodedTexts(m_callBack));
        CPPUNIT_ASSERT(!s1->contains("trece"));
        CPPUNIT_ASSERT(t0->contains("ten"));
        element->setOrdinal(10);
        CPPUNIT_ASSERT_EQUAL(std::string("ten"), labelOf(element));
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), TestSupport::takeCodedTexts(m_callBack));
        element->close();
    }

    // The session, which the caller closes: tearDown no longer does.
    varnu::ISession* takeSession()
    {
        varnu::ISession* session = m_session;
        m_session = nullptr;
        return session;
    }

    // Kills the host and waits until it has gone.
    void killHost()
    {
        m_host->signal(SIGKILL);
        CPPUNIT_ASSERT(m_host->waitForExit());
    }

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<HostProcess> m_host;
    std::string m_url;
    std::unique_ptr<varnu::IConfig> m_config;
    int m_threads = 0;
    varnu::ISession* m_session = nullptr;
    CollectingCallBack m_callBack;
};

CPPUNIT_TEST_SUITE_REGISTRATION(PublicContractE2eTest);
