/*
 * Keeps the sets that share one numbering in a list and passes flushes and resets on to them in
 * that order. Two flags spare needless rounds: a set that buffers a change raises one, and a flush
 * returns at once while its flag is down. The flag is lowered after the loop, so an exception from
 * a set leaves it raised and the next flush visits the sets again. The label functions near the
 * end are defaults for a space without new labels.
 */
#include "sets/ElementSpace.h"

#include "sets/BaseSet.h"
#include "sets/LabelRootSet.h"
#include "session/Session.h"
#include "session/WireText.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementSpace"));
}

thread_local ElNr ElementSpace::s_StackElementNr = 0;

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

// The overload is chosen by the static type of the argument: a root set passed as a BaseSet
// pointer would join the list but leave m_rootSet null.
void ElementSpace::registerSet(LabelRootSet* rootSet)
{
    LOG4CXX_TRACE(logger, m_name << ":registerSet(labelrootset)");
    m_sets.push_back(rootSet);
    m_rootSet = rootSet;
}

void ElementSpace::unregisterSet(BaseSet* set)
{
    LOG4CXX_TRACE(logger, m_name << ":unregisterSet()");
    if (m_rootSet && set == static_cast<BaseSet*>(m_rootSet))
        m_rootSet = nullptr;
    std::vector<BaseSet*>::iterator it = std::find(m_sets.begin(), m_sets.end(), set);
    if (it != m_sets.end())
        m_sets.erase(it);
}

void ElementSpace::signalDelete()
{
    if (m_hasDelete)
        return;
    // The raised flag stops later deletes at the check above, so the session is told once per
    // round, until flushSetDeletes or clearBuffers lowers it.
    m_hasDelete = true;
    m_session->signalSetDelete();
}

void ElementSpace::checkFlushNeeded()
{
    if (m_hasDelete)
        m_session->flush(Flush::Waiting, Flush::KeepForTheNextReport);
}

int ElementSpace::flushSetInserts(int requestNr, const Common::Time& deadline)
{
    if (!m_hasInsert)
        return 0;
    LOG4CXX_TRACE(logger, m_name << ": flushSetInserts()");
    int sent = 0;
    for (BaseSet* set : m_sets) {
        // Counts sets, not inserts: if two of three sets send something, the result is 2.
        if (set->flushInserts(requestNr, false, deadline))
            ++sent;
    }
    m_hasInsert = false;
    return sent;
}

void ElementSpace::flushSetDeletes(int requestNr, const Common::Time& deadline)
{
    if (!m_hasDelete)
        return;
    LOG4CXX_TRACE(logger, m_name << ": flushSetDeletes()");
    for (BaseSet* set : m_sets)
        set->flushDeletes(requestNr, deadline);
    m_hasDelete = false;
}

bool ElementSpace::knowsHostNumber(ElNr n)
{
    return validElnr(n);
}

bool ElementSpace::sharesNumbersWith(const ElementSpace& other) const
{
    if (&other == this)
        return true;
    typedef std::basic_string<char, DUVE::ci_char_traits> Name;
    // Two different spaces of one session fail the first test, whatever their names.
    return other.m_session != m_session && Name(m_name.c_str()) == Name(other.m_name.c_str()) &&
           m_session->sharesProjectWith(*other.m_session);
}

void ElementSpace::clearBuffers()
{
    LOG4CXX_TRACE(logger, m_name << "clearBuffers()");
    for (BaseSet* set : m_sets)
        set->clearBuffers();
    m_hasInsert = false;
    m_hasDelete = false;
}

void ElementSpace::dropNewLabels(const RenumberArray&) {}

bool ElementSpace::settleRefusedLabels(int, const Common::Time&)
{
    return true;
}

void ElementSpace::keepNewLabelsWaiting() {}

bool ElementSpace::labelCarried(ElNr)
{
    return true;
}

std::string ElementSpace::shownLabel(ElNr n)
{
    if (!labelCarried(n))
        return "element " + std::to_string(n);
    return "'" + shownText(*m_session, getLabel(n)) + "'";
}

} // namespace duzo4rar
