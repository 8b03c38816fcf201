#include "sets/KeptCopy.h"

#include "sets/BaseSet.h"
#include "sets/ElementSpace.h"
#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSet.h"

namespace duzo4rar {

bool KeptCopy::answersCount(const BaseSet& set)
{
    return set.keepsCount();
}

bool KeptCopy::answersMembership(BaseSet& set, const char* label)
{
    return set.inSet(set.getElementSpace()->getElement(label));
}

bool KeptCopy::holdsNamed(BaseSet& set, ElNr n)
{
    return set.inSetOnHost(n);
}

ElNr KeptCopy::labelNumber(LabelElementSpace& space, const char* label)
{
    LabelRootSet* root = space.getRootSet();
    const unsigned requests = space.tableRequests();
    const ElNr n = space.getElement(label);
    if (n != NoElementNr || !root || space.heldMissing(label))
        return n;
    // A table the lookup itself asked for is the host's present one. One it
    // only took is the answer to an earlier request (the space asks for its
    // table when it opens and at each change report that names it, and
    // takes the answer when a lookup needs it): another session may have
    // added the label since that request.
    if (space.tableRequests() == requests)
        root->reloadMembers();
    const ElNr found = space.getElement(label);
    if (found == NoElementNr)
        space.holdMissing(label);
    return found;
}

bool KeptCopy::holdsLabel(BaseSet& set, const char* label)
{
    LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(set.getElementSpace());
    if (!space || !label)
        return set.contains(label);
    const ElNr n = labelNumber(*space, label);
    return n != NoElementNr && holdsNamed(set, n);
}

bool KeptCopy::holdsLabel(BaseSet& set, int value)
{
    ElementSpace* space = set.getElementSpace();
    if (!space || !space->isInteger())
        return set.contains(value);
    const ElNr n = integerElNr(value);
    return n != NoElementNr && holdsNamed(set, n);
}

void KeptCopy::settleListMembers(LabelElementSpace& space, const std::vector<const char*>& labels, int perCall)
{
    if (labels.size() <= static_cast<size_t>(perCall))
        return;
    for (const char* label : labels) {
        if (!space.tableShowsMember(label)) {
            space.reloadLabels();
            return;
        }
    }
}

bool KeptCopy::addIsSkipped(BaseSet& set, ElNr n)
{
    return set.checkInSetForWrite(n);
}

} // namespace duzo4rar
