#ifndef DUZO4RAR_ELEMENTHOLDER_H
#define DUZO4RAR_ELEMENTHOLDER_H

#include "sets/RenumberArray.h"

namespace duzo4rar {

// What the session needs of an object it keeps in its tuple or element
// registry: the element objects it made for the application and every tuple
// (each position of a tuple is an element). The session renumbers them at
// the end of the realisation step of every session-wide flush, resets them
// in ISession::clearBuffers, and deletes them when it closes or closes all
// data.
//
// Application thread only, like the session's registries.
class ElementHolder {
public:
    virtual ~ElementHolder() {}

    // Every element number held: a temporary number becomes map.map(n) (its
    // host number, or UnassignedElementNr when the realisation did not cover
    // it); a number of 0 or more that its root set's buffered deletes hold
    // (ElementSpace::rootSetDeleted) becomes DeletedElementNr; numbers below
    // -0x20000000 stay. Cached ordinals of changed numbers are dropped.
    virtual void renumber(const RenumberArray& map) = 0;
    // Every element number held becomes UnassignedElementNr, every cached
    // ordinal -1.
    virtual void reset() = 0;
    // The id the session registered the object under.
    virtual int getSessionIndex() const = 0;
};

} // namespace duzo4rar

#endif
