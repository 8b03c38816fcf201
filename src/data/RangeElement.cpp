/*
 * Guards the element number an element object takes over from the host, and ends that object
 * together with its reference to the range set.
 */
#include "data/RangeElement.h"

#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"

#include <sstream>

namespace duzo4rar {

void takeHostElementNr(const ErrorHandler& handler, BaseSet& range, Element& element, ElNr n)
{
    // Zero ends the test early, so the empty element never asks the element space.
    if (n != 0 && !range.getElementSpace()->knowsHostNumber(n)) {
        std::ostringstream text;
        text << "The host answered the element number " << n << ", which the range set '" << range.getName()
             << "' does not know.";
        handler.localError(varnu::InternalError, text.str().c_str());
    }
    element.setElementNr(n);
}

void releaseRangeElement(Common::SmartPtr<BaseSet>& range, Element*& element, bool sessionGoingAway)
{
    // The caller's pointer is already null while close() runs.
    Element* owned = element;
    element = nullptr;
    if (sessionGoingAway) {
        range.forget();
        return;
    }
    if (owned)
        owned->close();
    range = nullptr;
}

} // namespace duzo4rar
