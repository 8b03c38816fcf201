#ifndef DUZO4RAR_ELEMENTDATAVIEW_H
#define DUZO4RAR_ELEMENTDATAVIEW_H

#include "data/MultiDimView.h"
#include "sets/ElNr.h"

#include "Common/SmartPtr.h"

#include <string>

namespace duzo4rar {

class BaseSet;
class Element;

// The abstract view of an identifier of value type element: each value is
// an element of the identifier's range set. The two kinds, chosen by the
// range set's element space, are IntElementDataView (integer range) and
// StringElementDataView (label range). This part takes and gives elements;
// the kinds add integers or labels. Writes buffer element numbers in an
// ElementBuffer, which the session renumbers with the tuples when new
// labels get the host's numbers.
//
// Every read and every write by integer or label goes through one element
// value object over the range set, which getElement answers: an element
// answered earlier changes with the view's next such call. A read accepts
// only an element number the range's element space knows (or the empty
// element 0): any other answer of the host fails with code 9 and leaves the
// element value alone.
//
// Ownership: the view holds one internal reference of the range set and
// owns the element value object, which is registered with the session like
// the application's elements. Closed while the session stays, the view
// closes the element value and gives the range back; closed with the
// session it forgets both (the session deletes them). Threads and failures
// as MultiDimView.
class ElementDataView : public MultiDimView {
public:
    // Takes one internal reference of range; the concrete kind makes the
    // element value. No remote call.
    ElementDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                    const Common::SmartPtr<DataCallBack>& callBack, BaseSet* range);
    ~ElementDataView() override;

    using MultiDimView::getElement;
    using MultiDimView::insert;
    using MultiDimView::setValue;

    varnu::ValueType getValueType() override;
    // An ElementIterator.
    MultiDimIterator* newIter(Filter* filter, int freePositions) override;
    int valueSize() const override;
    // The read road; the element value, or null on a handled failure.
    const varnu::IElement* getElement(const varnu::ITuple* tuple) override;
    const varnu::IElement* getElement(const varnu::Tuple& tuple) override;
    // Buffers the element's number; code 4 "Invalid element." when value
    // holds no element, code 4 "The element belongs to another session."
    // for an element of a session that does not share this one's project
    // (or of one that does, holding a number only it knows), code 4 "The
    // elements are not compatible." for an element of another root set than
    // the range's. Nothing is buffered then. Any set of the range's root set
    // is taken.
    void setValue(const varnu::ITuple* tuple, const varnu::IElement* value) override;
    void setValue(const varnu::Tuple& tuple, const varnu::IElement* value) override;
    // Missing integers and labels of tuple are added to their domain sets
    // first (also when the write then fails), then as setValue.
    void insert(const varnu::Tuple& tuple, const varnu::IElement* value) override;
    // A new registered element of the range, holding no element; the
    // application ends it with close().
    varnu::IElement* createElementValue() override;
    // MultiDimView's part, then (false) the element value is closed and the
    // range given back, or (true) both are forgotten.
    void internalClose(bool sessionGoingAway) override;

    BaseSet* getRange() const { return m_range.get(); }

protected:
    // The read road: the element value takes the host's element number.
    void find(const varnu::ITuple* tuple);
    // The buffered write road for an element number that passed the
    // kind's checks; the own tuple or tuple as the caller chose. n enters
    // the buffer as the number it is after the single-writer admission,
    // which may realise labels new to the host; a label of n or of the
    // tuple that the host refused there fails the write (code 5, naming it)
    // and nothing stays buffered.
    void writeElementNr(const Tuple& tuple, ElNr n);
    // The insert road of the integer and label kinds: read-only check, the
    // own tuple takes the argument, number() gives the value's element
    // number, then the entry.
    template <class Number>
    void insertElement(const varnu::Tuple& tuple, Number number)
    {
        guardedOperation(*m_errorHandler, "insert", [&] {
            requireWritable();
            const Tuple& own = insertToMyTuple(tuple);
            writeElementNr(own, number());
        });
    }
    // Code 5 "The element '<value>' is not in the set '<range>'.".
    [[noreturn]] void notInRange(const std::string& value) const;

    Common::SmartPtr<BaseSet> m_range;
    // Owned (registered with the session); null after internalClose.
    Element* m_element;

private:
    // The checks of setValue with an element; its number.
    ElNr requireElementNr(const varnu::IElement* value) const;
};

} // namespace duzo4rar

#endif
