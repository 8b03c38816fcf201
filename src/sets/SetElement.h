#ifndef DUZO4RAR_SETELEMENT_H
#define DUZO4RAR_SETELEMENT_H

#include "sets/ElNr.h"

namespace varnu {
class IElement;
}

namespace duzo4rar {

class BaseSet;

// What a set needs of an element object that the application hands it
// (contains, add, remove and elementCompatible by element): the set the
// element belongs to and the number it holds. The library's element classes
// implement it; sets never own an element.
//
// Application thread only.
class SetElement {
public:
    // The set the element belongs to (for a tuple position: the tuple's
    // domain set there); never null.
    virtual BaseSet* getSet() const = 0;
    virtual ElNr getElementNr() const = 0;

    // The library's own element behind a public element pointer; null for a
    // null pointer and for an object of another implementation of
    // varnu::IElement, which the sets refuse.
    static const SetElement* of(const varnu::IElement* element);

protected:
    ~SetElement() {}
};

} // namespace duzo4rar

#endif
