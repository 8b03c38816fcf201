#ifndef DUZO4RAR_ELEMENTSCALAR_H
#define DUZO4RAR_ELEMENTSCALAR_H

#include "data/BaseScalar.h"
#include "sets/ElNr.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

class BaseSet;
class Element;

// The scalar of host type code 20: an element of a range set. The abstract
// part of its two kinds, IntElementScalar (integer range) and
// StringElementScalar (label range): it takes and gives elements, keeps the
// value as an element number (ival, tag 3) and carries it in an element
// object over the range, which asElement hands out.
//
// The element object is registered with the session like the application's
// own, so that realising new labels renumbers it and clearBuffers unsets it;
// every read gives it the cached number again. A write while a set insert
// is buffered in the range's element space (a label new to the host, whose
// temporary number the host must never receive, or a label added back
// under its old number) runs the session's background flush first, so that
// the insert reaches the host before the write that needs it.
//
// Ownership: the scalar holds one internal reference of the range set and
// owns the element object. Closed alone (or after a failed init) it closes
// the element object and gives the range back, last, since that may close
// the set; closed with its session it forgets both, which the session
// deletes itself. Threads and failures as BaseScalar; messages of the
// element object begin with the range set's name.
class ElementScalar : public BaseScalar {
public:
    // Takes one internal reference of range and makes the element object;
    // no remote call.
    ElementScalar(DUVE::IData* remote, Session* session, const char* name, BaseSet* range);
    ~ElementScalar() override;

    varnu::ValueType getValueType() override;
    // Writes the default element unless the value is known to equal it.
    void empty() override;
    // The element must belong to the range's root set and hold an element.
    void setValue(const varnu::IElement* element) override;
    // The element takes the value (through its own handler: an element of
    // another root set is reported there).
    void getValue(varnu::IElement* element) override;
    // A new registered element of the range, holding no element; no fetch.
    varnu::IElement* createElementValue() override;
    const varnu::IElement* asElement() override;

    // BaseScalar's fetch, then the element object takes the cached number:
    // code 9 when the range's element space does not know it (the element
    // object keeps what it held).
    void retrieveValue() override;
    void onSessionClose() override;
    void onSingleClose() override;

    // Writes an element number through the short-cut (see
    // BaseScalar::writeValue); throws InternalException.
    void setElementNr(ElNr elementNumber);

    using BaseScalar::getValue;
    using BaseScalar::setValue;

protected:
    // The write road of every element form: the read-only check, then
    // assign() gives the element object the new element, a temporary number
    // is realised by the background flush, and setElementNr sends the
    // element object's number. Failures go to the handler.
    template <class Assign>
    void writeElement(Assign assign);
    void abandonInit() override;

    Common::SmartPtr<BaseSet> m_range;
    // Owned (registered with the session); null after either close road.
    Element* m_element;

private:
    // The element object's number, once the set inserts the write may need
    // went: when it is temporary (a label new to the host) or a set insert
    // is buffered in the range's element space, the session's background
    // flush runs first, which realises a new label and writes the host's
    // number into the element object. A label the host refused there fails
    // with code 5 naming it (NewLabelWatch): the element object holds no
    // element then, and nothing may be sent.
    ElNr elementNumberToSend();
    // The element object leaves the session.
    void closeElement();
};

template <class Assign>
void ElementScalar::writeElement(Assign assign)
{
    guardedCall(*m_errorHandler, [&] {
        errorIfReadOnly();
        assign();
        setElementNr(elementNumberToSend());
    });
}

} // namespace duzo4rar

#endif
