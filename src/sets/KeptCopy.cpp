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
    const unsigned kept = root ? root->contentsGeneration() : 0;
    const ElNr n = space.getElement(label);
    if (n != NoElementNr || !root || space.heldMissing(label))
        return n;
    // The lookup itself may have loaded the table (the first one, or one a
    // change report asked for): that is the host's present table already.
    if (root->contentsGeneration() == kept)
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
