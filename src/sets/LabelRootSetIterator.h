#ifndef DUZO4RAR_LABELROOTSETITERATOR_H
#define DUZO4RAR_LABELROOTSETITERATOR_H

#include "sets/BaseSetIterator.h"
#include "sets/LabelTable.h"

#include <memory>

namespace duzo4rar {

class LabelRootSet;

// The iterator of a label root set: it walks over the numbers 0 to the size
// of one label table minus 1, leaving out the holes (the numbers that are no
// element of the root set), which it reads from the table's sorted list
// alongside the numbers. The table is the one the space had loaded when the
// walk began (created, reset or searched): the iterator keeps it whole while
// the space loads others, so every element a walk gives is of one state of
// the host. Messages: "Not currently on position." (code 5) before the
// first and after the last element; the rest as BaseSetIterator.
//
// Ownership, threads and failures as BaseSetIterator.
class LabelRootSetIterator : public BaseSetIterator {
public:
    // table: the label table the walk reads (complete). Makes its own
    // handler, named after the set, on the call-back slot.
    LabelRootSetIterator(std::shared_ptr<const LabelTable> table, LabelRootSet* set,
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
    // Walks table from now on: the limit is its size.
    void walk(std::shared_ptr<const LabelTable> table);
    int holeCount() const { return static_cast<int>(m_table->holes().size()); }
    int hole(int i) const { return m_table->holes()[static_cast<size_t>(i)]; }
    // Steps over the holes at the current number; false (at end) past the
    // limit.
    bool skipMissingElements();
    // Positions on the first element at or after the current number.
    bool searchElNr();
    // Code 5 "Not currently on position." or "Iterator out of date." unless
    // the iterator stands on an element.
    ElNr positionNumber() const override;
    // The ordinal of the current number in the walk's table, which may be
    // older than the one the element space loaded last.
    int positionOrdinal() const override;

    std::shared_ptr<const LabelTable> m_table;
    // The first hole at or after the current number.
    int m_holeIndex;
    // -1 before the first element.
    ElNr m_current;
    // The size of the table walked.
    int m_limit;
};

} // namespace duzo4rar

#endif
