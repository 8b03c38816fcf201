#ifndef DUZO4RAR_BASESUBSETITERATOR_H
#define DUZO4RAR_BASESUBSETITERATOR_H

#include "sets/BaseSetIterator.h"

#include <vector>

namespace duzo4rar {

// The subset iterators, one family: BaseSubSetIterator walks over a subset's
// sorted element vector (the set's own, so it sees every reload of it);
// LabelSubSetIterator (label subsets) and IntegerSubSetIterator (integer
// subsets) add the current element of their kind and the label search their
// kind has. Messages: "Not currently on a position." (code 4) before the
// first and after the last element; the rest as BaseSetIterator.
//
// Ownership, threads and failures as BaseSetIterator.
class BaseSubSetIterator : public BaseSetIterator {
public:
    // elements must live as long as the iterator (the set's vector).
    BaseSubSetIterator(std::vector<ElNr>& elements, BaseSet* set, ErrorHandler* handler);

    // varnu::ISetIterator
    // Makes the set's contents current (the waiting flush first when the
    // element space has a pending delete or the set pending inserts); the
    // iterator is then running, before the first element. A failure leaves
    // position and state.
    void reset() override;
    bool next() override;
    void getElement(varnu::IElement* element) override;
    const varnu::IElement* element() const override;

    ElNr cyclicNextElNr() override;
    bool lowerBound(const varnu::IElement* element) override;
    // Refusals: code 4 "Iterator on integer set." and "Iterator on label
    // set.", straight to the call-back; false.
    bool lowerBoundLabel(const char* label) override;
    bool lowerBoundLabel(int value) override;

protected:
    // The first element whose number is at least n: running on it (true),
    // or at end (false).
    bool searchElNr(ElNr n);
    // Code 4 "Not currently on a position." or code 5 "Iterator out of
    // date." unless the iterator stands on an element.
    ElNr positionNumber() const override;

private:

    std::vector<ElNr>& m_elements;
    // -1 before the first element.
    int m_position;
};

// Over a label subset; its current element is an Element.
class LabelSubSetIterator : public BaseSubSetIterator {
public:
    LabelSubSetIterator(std::vector<ElNr>& elements, BaseSet* set, ErrorHandler* handler);
    // By the label's number in the element space (which may wait for the
    // label table); a failed lookup ends the search with false and no
    // message.
    bool lowerBoundLabel(const char* label) override;
    using BaseSubSetIterator::lowerBoundLabel;
};

// Over an integer subset; its current element is an IntElement.
class IntegerSubSetIterator : public BaseSubSetIterator {
public:
    IntegerSubSetIterator(std::vector<ElNr>& elements, BaseSet* set, ErrorHandler* handler);
    // By the value's number, in 64 bits: a value above the integer range is
    // past every element.
    bool lowerBoundLabel(int value) override;
    using BaseSubSetIterator::lowerBoundLabel;
};

} // namespace duzo4rar

#endif
