#ifndef VARNU_WRITESAFTERLASTCLOSE_H
#define VARNU_WRITESAFTERLASTCLOSE_H

#include "Varnu.h"

namespace TestSupport {

// Gives the application's last reference of set back with nothing buffered
// (that close would send it), then adds value through an element object of
// the set made before: a library holder (a subset, an identifier, a tuple,
// a filter) keeps the set, and the add waits, buffered, for the holder to
// let the set go. value: a label, or an integer of an integer set.
template <class V>
void addAfterTheLastClose(varnu::ISetData* set, V value)
{
    varnu::IElement* writer = set->createElement();
    set->close();
    writer->add(value);
    writer->close();
}

} // namespace TestSupport

#endif
