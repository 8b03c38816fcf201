#ifndef DUZO4RAR_RANGEELEMENT_H
#define DUZO4RAR_RANGEELEMENT_H

#include "session/ErrorHandler.h"
#include "sets/ElNr.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

class BaseSet;
class Element;

// What the element-valued views, scalars and iterators share about their
// element object over the range set.

// The element object takes n, the element number the host answered: only a
// number the range's element space names (ElementSpace::knowsHostNumber: a
// number beyond a label table loads it once more), or the empty element 0,
// is ever looked up; any other (a hole of the table, a number beyond it)
// fails with code 9 "The host answered the element number <n>, which the
// range set '<range>' does not know." through handler, the element left
// alone: no element is shown that is neither empty nor named. May wait for
// the range's label table.
void takeHostElementNr(const ErrorHandler& handler, BaseSet& range, Element& element, ElNr n);

// The end of the element object and the range reference: with the session
// going away both are forgotten (the session deletes them); otherwise the
// element object is closed and the range given back, last, since the set may
// close with it. Both are null afterwards.
void releaseRangeElement(Common::SmartPtr<BaseSet>& range, Element*& element, bool sessionGoingAway);

} // namespace duzo4rar

#endif
