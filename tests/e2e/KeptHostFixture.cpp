/*
 * Runs tests against a host that is created anew for each test and keeps one session open from the
 * start. Tests change data through short-lived writer sessions, each of which must finish without
 * coded messages, and then observe the result from a session of their own.
 */
#include "KeptHostFixture.h"

#include "VectorAssertions.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

namespace E2e {

varnu::Tuple tupleOf(const std::vector<std::string>& labels)
{
    varnu::Tuple tuple;
    for (const std::string& label : labels)
        tuple.add(label.c_str());
    return tuple;
}

// The iterator is advanced before each read, so an empty set yields an empty vector.
std::vector<std::string> labelsOf(varnu::ISetData* set)
{
    std::vector<std::string> labels;
    varnu::ISetIterator* it = set->createIterator();
    CPPUNIT_ASSERT(it);
    while (it->next())
        labels.push_back(it->element()->getLabel());
    it->close();
    return labels;
}

// The lambda copies the name pointer, not its characters, so the string must outlive the returned
// function; literals do.
std::function<void(varnu::ISession*)> onSet(const char* name, const std::function<void(varnu::ISetData*)>& change)
{
    return [=](varnu::ISession* s) {
        varnu::ISetData* set = s->openSet(name);
        change(set);
        set->close();
    };
}

void KeptHostFixture::setUp()
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    m_host.reset(new AttachedHost());
    m_host->open("UTF-8", &m_keeperMessages);
}

void KeptHostFixture::tearDown()
{
    m_host.reset();
}

// The replacement host is constructed before reset destroys the old one, so both exist briefly.
void KeptHostFixture::restartHost(const std::vector<std::string>& arguments)
{
    m_host.reset(new AttachedHost(arguments));
    m_host->open("UTF-8", &m_keeperMessages);
}

TestSupport::CollectingCallBack& KeptHostFixture::callBack()
{
    m_callBacks.emplace_back();
    return m_callBacks.back();
}

void KeptHostFixture::write(const std::function<void(varnu::ISession*)>& step)
{
    TestSupport::CollectingCallBack& messages = callBack();
    varnu::ISession* writer = m_host->open("UTF-8", &messages);
    step(writer);
    writer->updateData(0);
    // A failed assertion throws, which skips the close below.
    CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), TestSupport::takeCodedTexts(messages));
    m_host->close(writer);
}

void KeptHostFixture::waitTakesNoTime()
{
    write([](varnu::ISession* s) {
        varnu::IScalarData* waitMs = s->openScalar("waitMs");
        waitMs->setValue(0);
        waitMs->close();
    });
}

// Both edits share one write, so a single updateData call follows them.
void KeptHostFixture::addXnewRemoveTwoAndTwelve()
{
    write([](varnu::ISession* s) {
        onSet("T0", [](varnu::ISetData* t0) { t0->add("xnew"); })(s);
        onSet("S0", [](varnu::ISetData* s0) {
            s0->remove("two");
            s0->remove("twelve");
        })(s);
    });
}

std::vector<varnu::IData*> KeptHostFixture::changedAfterRun(varnu::ISession* session, varnu::IProcedure* wait)
{
    varnu::IData* waitMs = wait->getArgument(0);
    wait->run(waitMs);
    waitMs->close();
    // Filled by updateData after the run; the caller receives the raw pointers.
    std::vector<varnu::IData*> changed;
    session->updateData(changed, 0);
    return changed;
}

} // namespace E2e
