#ifndef DUZO4RAR_ELEMENTTESTACCESS_H
#define DUZO4RAR_ELEMENTTESTACCESS_H

#include "sets/Element.h"

namespace duzo4rar {

// The one way into the internal state of an Element that the self-tests and
// our own tests read: its cached ordinal (-1 while none is cached). The
// element number itself is Element::getElementNr / setElementNr. Reads the
// element directly, takes no lock; the element's (the test's) thread only.
class ElementTestAccess {
public:
    static int cachedOrdinal(const Element& e) { return e.m_ordinal; }
};

} // namespace duzo4rar

#endif
