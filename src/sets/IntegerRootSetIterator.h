#ifndef DUZO4RAR_INTEGERROOTSETITERATOR_H
#define DUZO4RAR_INTEGERROOTSETITERATOR_H

#include "sets/BaseSetIterator.h"

namespace duzo4rar {

class IntegerRootSet;

// The iterator of "Integers": it computes the numbers MinIntegerElNr to
// MaxIntegerElNr (the values -1073741820 to 1073741819) and never asks the
// host or flushes. "Integers" never changes, so the iterator has no
// out-of-date check. Its messages begin with "integers" (in lower case);
// "Not currently on position." (code 5) before the first and after the last
// element.
//
// Ownership, threads and failures as BaseSetIterator.
class IntegerRootSetIterator : public BaseSetIterator {
public:
    IntegerRootSetIterator(IntegerRootSet* set, varnu::ICallBack* const& userCallBack);

    // varnu::ISetIterator
    void reset() override;
    bool next() override;
    void getElement(varnu::IElement* element) override;
    const varnu::IElement* element() const override;

    // Always 0: the cycle ends at once.
    ElNr cyclicNextElNr() override;
    bool lowerBound(const varnu::IElement* element) override;
    // Code 4 "Label type is integer.", straight to the call-back; false.
    bool lowerBoundLabel(const char* label) override;
    // In 64 bits: a value past the range puts the iterator at end.
    bool lowerBoundLabel(int value) override;

private:
    // Code 5 "Not currently on position." unless the iterator stands on an
    // element.
    ElNr positionNumber() const override;
    // The first element at or after number n (64 bits).
    bool search(int64_t n);

    // MinIntegerElNr - 1 before the first element, MaxIntegerElNr + 1 at end.
    ElNr m_current;
};

} // namespace duzo4rar

#endif
