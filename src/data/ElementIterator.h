#ifndef DUZO4RAR_ELEMENTITERATOR_H
#define DUZO4RAR_ELEMENTITERATOR_H

#include "data/MultiDimIterator.h"

#include <string>

namespace duzo4rar {

class BaseSet;
class Element;
class ElementDataView;

// The value iterator of an element view (over an integer or a label range
// set): blocks of element numbers of the range (DataBlock<int>). The values
// are given as elements (one value element of the range, made on first use
// and owned by the iterator, or the application's element), as the
// integers of an integer range or as the labels of a label range. The range
// kind is checked before the position: asInt over a label range fails with
// code 4 "The range is not a subset of Integers.", asString and asCString
// over an integer range with code 4 "The range is a subset of Integers.".
// getValue(int&) and getValue(std::string&) stay cast errors. A number the
// range's element space does not know, even after loading its label table
// once more (a label another session added), fails as the views' reads do:
// code 9 "The host answered the element number <n>, which the range set
// '<range>' does not know.". See MultiDimIterator for the rest of the
// contract.
//
// Ownership: one internal reference of the range set, given back by close()
// and parentClosed(false) (forgotten with the session); the value element
// is internal (not registered) and goes with the iterator.
class ElementIterator : public MultiDimIterator {
public:
    ElementIterator(int dimension, ElementDataView* view, varnu::ICallBack* const& callBack, Filter* filter);
    ~ElementIterator() override;

    using MultiDimIterator::getValue;

    // The value element, taking the current element number; valid until the
    // iterator moves. Null after a handled failure.
    const varnu::IElement* asElement() override;
    // element (the library's, of any set of the range's root set) takes the
    // current element number; code 4 for null, an element of another
    // implementation, of a session that does not share this one's project,
    // or of another root set ("The elements are not compatible."), and the
    // element is left as it was.
    void getValue(varnu::IElement* element) override;
    // The integer of the current element (integer range); 0 after a handled
    // failure.
    const int& asInt() override;
    // The label of the current element (label range); the empty text, or
    // null, after a handled failure.
    const std::string& asString() override;
    const char* asCString() override;
    // The view's: a new element of the range, owned by the caller.
    varnu::IElement* createElementValue() override;
    void close() override;
    void parentClosed(bool sessionGoingAway) override;

private:
    // The value element over the current element number.
    Element& valueElement();
    // Code 4 unless the range is (integers true) or is not an integer one.
    void requireRange(bool integers) const;
    // The range reference and the value element's: given back, or (the
    // session going away) forgotten.
    void releaseRange(bool sessionGoingAway);

    Common::SmartPtr<BaseSet> m_range;
    bool m_integerRange;
    Element* m_value;
    ElementDataView* m_elementView;
};

} // namespace duzo4rar

#endif
