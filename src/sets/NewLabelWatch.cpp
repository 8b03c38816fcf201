/*
 * Remembers holders of temporary numbers together with a copy of each label, then rereads the
 * holders after a flush to find one the host refused. The watch calls must come before the flush,
 * while the label can still be looked up; requireRealised comes after it and throws for the first
 * refused holder, in watching order.
 */
#include "sets/NewLabelWatch.h"

#include "session/ErrorHandler.h"
#include "session/WireText.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"

namespace duzo4rar {

void NewLabelWatch::watch(const Element& element)
{
    // An element without a set is skipped, as label and session are both reached through the set.
    const ElNr n = element.getElementNr();
    if (isTemporaryElNr(n) && element.getSet())
        m_watched.push_back(Watched{&element, nullptr, element.getSet()->getElementSpace()->getLabel(n),
                                    element.getSet()->getElementSpace()->getSession()});
}

void NewLabelWatch::watch(const ElNr& number, ElementSpace& space)
{
    // The address is kept, not the value, so pass the variable that gets renumbered, never a copy.
    if (isTemporaryElNr(number))
        m_watched.push_back(Watched{nullptr, &number, space.getLabel(number), space.getSession()});
}

const NewLabelWatch::Watched* NewLabelWatch::refusedWatched() const
{
    for (const Watched& watched : m_watched) {
        const ElNr n = watched.element ? watched.element->getElementNr() : *watched.number;
        // Real numbers and numbers still temporary both pass; only one below the temporary range
        // counts as refused.
        if (n < LowestTemporaryElementNr)
            return &watched;
    }
    return nullptr;
}

const std::string* NewLabelWatch::refusedLabel() const
{
    // The pointer leads into m_watched, so a later watch() may invalidate it.
    const Watched* watched = refusedWatched();
    return watched ? &watched->label : nullptr;
}

void NewLabelWatch::requireRealised(const ErrorHandler& handler, const char* outcome) const
{
    if (const Watched* watched = refusedWatched())
        refuse(handler, *watched->session, watched->label, outcome);
}

void NewLabelWatch::refuse(const ErrorHandler& handler, Session& session, const std::string& label,
                           const char* outcome)
{
    const std::string text = "The host refused the label '" + shownText(session, label) + "'; " + outcome;
    handler.localError(varnu::RuntimeError, text.c_str());
}

} // namespace duzo4rar
