#include "sets/ElementSpace.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementSpace"));
}

ElNr ElementSpace::s_StackElementNr = 0;

ElementSpace::ElementSpace(Session* session, const char* name)
    : m_sets(), m_rootSet(nullptr), m_session(session), m_hasDelete(false), m_hasInsert(false),
      m_name(name ? name : "")
{
}

ElementSpace::~ElementSpace() {}

void ElementSpace::registerSet(BaseSet* set)
{
    LOG4CXX_TRACE(logger, m_name << ":registerSet()");
    m_sets.push_back(set);
}

void ElementSpace::unregisterSet(BaseSet* set)
{
    LOG4CXX_TRACE(logger, m_name << ":unregisterSet()");
    std::vector<BaseSet*>::iterator it = std::find(m_sets.begin(), m_sets.end(), set);
    if (it != m_sets.end())
        m_sets.erase(it);
}

} // namespace duzo4rar
