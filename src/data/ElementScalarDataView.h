#ifndef DUZO4RAR_ELEMENTSCALARDATAVIEW_H
#define DUZO4RAR_ELEMENTSCALARDATAVIEW_H

#include "data/BaseScalarDataView.h"
#include "sets/ElNr.h"

#include "Common/SmartPtr.h"

#include <string>

namespace duzo4rar {

class BaseSet;
class Element;

// The abstract scalar view of an element identifier: its value is an
// element of the range set, kept as an element number (ival) and carried in
// an element object over the range, which the element reads answer. The two
// kinds, by the range's element space: IntElementScalarDataView (also
// integers) and StringElementScalarDataView (also labels).
//
// Every read gives the element object the cached number, which must be one
// the range's element space knows (or the empty element 0): any other host
// answer fails with code 9. A write of a label new to the host (a temporary
// number) runs the session's background flush first, so that the host
// receives the label's real number.
//
// Ownership: the view holds one internal reference of the range set and
// owns the element object (registered with the session). Closed while the
// session stays it closes the element object and gives the range back;
// closed with the session it forgets both. See BaseScalarDataView.
class ElementScalarDataView : public BaseScalarDataView {
public:
    // Takes one internal reference of range; the concrete kind makes the
    // element object. No remote call.
    ElementScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter, BaseSet* range);
    ~ElementScalarDataView() override;

    varnu::ValueType getValueType() override;
    // A new registered element of the range, holding no element; no fetch.
    varnu::IElement* createElementValue() override;
    // The element object takes value (code 4 for an element of another root
    // set or none), then its number is written.
    void internalSetElementValue(const varnu::IElement* value) override;
    const varnu::IElement* internalGetElementValue() override;
    // Writes element number n through the equality short-cut; a temporary
    // number is realised first (code 5 naming the label, nothing sent, when
    // the host refuses it). Throws InternalException.
    void internalSetElementNumber(ElNr n);
    void internalClose(bool sessionGoingAway) override;
    void frontendSetEmpty() override;

protected:
    void afterRead() override;
    // Code 5 "The element '<value>' is not in the set '<range>'." and a line
    // feed.
    [[noreturn]] void notInRange(const std::string& value) const;

    Common::SmartPtr<BaseSet> m_range;
    // Owned (registered with the session); null after internalClose.
    Element* m_element;
};

} // namespace duzo4rar

#endif
