/*
 * Holds the session's set references from construction until release passes them to
 * Tuple::releaseSets, with the generation that tells afterwards whether the session still exists.
 */
#include "sets/HeldSets.h"

#include "session/ErrorHandler.h"
#include "session/InternalException.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Tuple.h"

namespace duzo4rar {

HeldSets::HeldSets(Session& session) : m_generation(session.getGeneration()), m_sets(session.holdSets()) {}

HeldSets::~HeldSets()
{
    for (Common::SmartPtr<BaseSet>& set : m_sets)
        set.forget();
}

void HeldSets::release()
{
    std::vector<Common::SmartPtr<BaseSet> > sets;
    // Empties the member first, so the destructor finds nothing left to forget even when a release
    // throws.
    sets.swap(m_sets);
    Tuple::releaseSets(sets, *m_generation);
}

bool HeldSets::releaseBefore(const std::unique_ptr<InternalException>& failure)
{
    return releaseBefore(failure != nullptr);
}

bool HeldSets::releaseBefore(bool failed)
{
    try {
        release();
    } catch (...) {
        if (!failed || !ErrorHandler::fromCallBack())
            throw;
    }
    return !m_generation->isSessionGone();
}

} // namespace duzo4rar
