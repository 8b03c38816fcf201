#ifndef DUZO4RAR_LABELROOTSETITERATOR_H
#define DUZO4RAR_LABELROOTSETITERATOR_H

#include "sets/BaseSetIterator.h"

#include <vector>

namespace duzo4rar {

class LabelRootSet;

// The iterator of a label root set: it walks over the numbers 0 to the size
// of the label table minus 1 (the root set's cardinality plus the number of
// holes), leaving out the holes (the numbers of empty labels), which it reads
// from the element space's own sorted list alongside the numbers. Messages:
// "Not currently on position." (code 5) before the first and after the last
// element; the rest as BaseSetIterator.
//
// The hole list is rewritten on a TULK thread while the element space
// reloads its label table: every step that reads it first waits until the
// table is loaded again (the session time-out; code 7 "Timeout while waiting
// for labels." on failure).
//
// Ownership, threads and failures as BaseSetIterator.
class LabelRootSetIterator : public BaseSetIterator {
public:
    // holes: the element space's list, which lives as long as the space and
    // so as long as the set; cardinality: the root set's host cardinality.
    // Makes its own handler, named after the set, on the call-back slot.
    LabelRootSetIterator(std::vector<int>& holes, int cardinality, LabelRootSet* set,
                         varnu::ICallBack* const& userCallBack);

    // varnu::ISetIterator
    // The waiting flush when anything is pending, then the cardinality and
    // the label table; running, before the first element.
    void reset() override;
    bool next() override;
    void getElement(varnu::IElement* element) override;
    const varnu::IElement* element() const override;

    ElNr cyclicNextElNr() override;
    bool lowerBound(const varnu::IElement* element) override;
    // A failed lookup of the label is reported and gives false.
    bool lowerBoundLabel(const char* label) override;
    // Code 4 "Label type is not integer.", straight to the call-back; false.
    bool lowerBoundLabel(int value) override;

private:
    // The label table loaded (the hole list complete).
    void labelsLoaded() const;
    int holeCount() const { return static_cast<int>(m_holes.size()); }
    // Steps over the holes at the current number; false (at end) past the
    // limit.
    bool skipMissingElements();
    // Positions on the first element at or after the current number.
    bool searchElNr();
    // Code 5 "Not currently on position." or "Iterator out of date." unless
    // the iterator stands on an element.
    ElNr positionNumber() const override;

    std::vector<int>& m_holes;
    // The first hole at or after the current number.
    int m_holeIndex;
    // -1 before the first element.
    ElNr m_current;
    // Cardinality + holes: the size of the label table.
    int m_limit;
};

} // namespace duzo4rar

#endif
