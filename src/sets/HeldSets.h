#ifndef DUZO4RAR_HELDSETS_H
#define DUZO4RAR_HELDSETS_H

#include "session/RegistryGeneration.h"

#include "Common/SmartPtr.h"

#include <memory>
#include <vector>

namespace duzo4rar {

class BaseSet;
class InternalException;
class Session;

// Holds an internal reference to every set of a session while an object
// gives back what it holds (views, iterators, filters, tuples, element
// values and the set references among them). None of those releases can
// then be a set's last: no set is destroyed in the middle, so no set's
// failure reaches the call-back there, and the call-back cannot close all
// data or the session while something is still to be given back. The sets
// that lost their last other holder go in release(), the owner's last step,
// one by one: the call-back that receives the failure of one may close all
// data or the session, after which the rest are deleted and only dropped.
//
// Application thread only, as the session. release() may throw what the
// call-back throws; a holder that is not released (an exception left the
// owner's close early) drops its references unreleased: the session deletes
// those sets when it closes or closes all data.
class HeldSets {
public:
    explicit HeldSets(Session& session);
    ~HeldSets();
    HeldSets(const HeldSets&) = delete;
    HeldSets& operator=(const HeldSets&) = delete;

    // Gives the references back (see above); once only.
    void release();
    // release(), for an owner that may hold a failure of its own, which came
    // before any set's: when the call-back raises for a set's failure it
    // has seen that one, and the owner's failure stays the one to report.
    // Answers whether the session is still there to report to.
    bool releaseBefore(const std::unique_ptr<InternalException>& failure);
    // As above, for an owner that knows only whether it failed (its failure
    // may be the call-back's own exception).
    bool releaseBefore(bool failed);
    // The registries' generation as the holder began: whether the call-back
    // closed all data or the session meanwhile.
    const RegistryGeneration& generation() const { return *m_generation; }

private:
    Common::SmartPtr<RegistryGeneration> m_generation;
    std::vector<Common::SmartPtr<BaseSet> > m_sets;
};

} // namespace duzo4rar

#endif
