#ifndef E2E_KEPTHOSTFIXTURE_H
#define E2E_KEPTHOSTFIXTURE_H

#include "AttachedHost.h"
#include "CollectingCallBack.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace E2e {

// The tuple of the given labels, in order.
inline varnu::Tuple tupleOf(const std::vector<std::string>& labels)
{
    varnu::Tuple tuple;
    for (const std::string& label : labels)
        tuple.add(label.c_str());
    return tuple;
}

// The labels of set's elements, in its order.
inline std::vector<std::string> labelsOf(varnu::ISetData* set)
{
    std::vector<std::string> labels;
    varnu::ISetIterator* it = set->createIterator();
    CPPUNIT_ASSERT(it);
    while (it->next())
        labels.push_back(it->element()->getLabel());
    it->close();
    return labels;
}

// A stand-in host for one test whose sessions come and go: a keeper session
// holds the host open between them (it serves until the last session
// leaves). The call-backs of the sessions a test opens live in m_callBacks,
// which outlives the host and so every session still open when the host's
// destructor closes it. Logging is off.
class KeptHostFixture : public CppUnit::TestFixture {
public:
    void setUp() override
    {
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
        m_host.reset(new AttachedHost());
        m_host->open("UTF-8", &m_keeperMessages);
    }

    void tearDown() override { m_host.reset(); }

protected:
    // A host of its own from here on, with the demo project as it loads it
    // (the sessions of the one before close with it), started with the
    // arguments given besides --listen.
    void restartHost(const std::vector<std::string>& arguments = {})
    {
        m_host.reset(new AttachedHost(arguments));
        m_host->open("UTF-8", &m_keeperMessages);
    }

    std::list<TestSupport::CollectingCallBack> m_callBacks;
    TestSupport::CollectingCallBack m_keeperMessages;
    std::unique_ptr<AttachedHost> m_host;
};

} // namespace E2e

#endif
