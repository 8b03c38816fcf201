#include "sets/SetElement.h"

namespace duzo4rar {

const SetElement* SetElement::of(const varnu::IElement*)
{
    // No element class of the library implements varnu::IElement in this
    // build, so no element handed in can be one of ours. The element classes
    // resolve their own objects here when they come.
    return nullptr;
}

} // namespace duzo4rar
