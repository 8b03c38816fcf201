#ifndef DUZO4RAR_BASELABELSET_H
#define DUZO4RAR_BASELABELSET_H

#include "sets/BaseSet.h"

namespace duzo4rar {

class LabelElementSpace;

// The base of the sets whose elements are labels: the label root set and
// the label subsets. It adds everything that works by label (adding,
// removing and testing labels, replacing or extending a set's contents from
// a list of labels) and the six add steps through which a label set records
// an insert in itself and in its ancestors. Every step takes its element
// from the stored element (getStoredElement); "Temp" steps handle a number
// that was temporary already, "New" steps a label that has just received its
// temporary number; both behave alike and differ only in the step they pass
// on to the parent.
//
// The integer forms (add(int), remove(int) and the integer lists) are
// refused with code 4 "Set is not a subset of Integers.", straight to the
// call-back.
//
// Threads and failures as BaseSet.
class BaseLabelSet : public BaseSet {
public:
    BaseLabelSet(DUVE::IData* data, Session* session, const char* name);

    // varnu::ISetData
    // Membership of the label's number in the element space (false for a
    // label the space lacks); waits for the label table.
    bool contains(const char* label) override;
    using BaseSet::contains;
    void add(int value) override;
    void add(const char* label) override;
    // An element of another root set: code 4 "This is not an element of
    // <space>."; a number that is no element of the label table: code 4
    // "Element does not exist.".
    void add(const varnu::IElement* element) override;
    // A background flush, then the labels go out in chunks
    // (LabelElementSpace::setLabels), then a change query.
    void appendLabels(const char* const* labels, int count) override;
    // As appendLabels after the client copy of the set and its descendants
    // was emptied; only the first chunk clears the set on the host. An empty
    // list empties the set as empty() does, on the host too.
    void setLabels(const char* const* labels, int count) override;
    void appendLabels(const int* values, int count) override;
    void setLabels(const int* values, int count) override;
    void remove(int value) override;
    // A label the element space does not know, real or new: code 5 "The
    // label '<label>' does not exist in the root set.". A label the loaded
    // table names outside the root set (it left it) is removed by its
    // number: the host's set may hold it again.
    void remove(const char* label) override;
    using BaseSet::remove;

    // Adds the label (a new one gets a temporary number); the element number,
    // read after any flush. Code 4 on read-only data and for the empty label.
    ElNr internalAddLabel(const char* label) override;
    // Code 4 "Set is not a subset of Integers.".
    ElNr internalAddLabel(int value) override;
    // The client copy, the pending inserts and the cached cardinality of this
    // set and its descendants are dropped (not the reservations and deletes).
    void emptyRecursive() override;
    // add(const varnu::IElement*) for a resolved element.
    void addElement(const Element& element);

    // The six add steps.
    virtual void addTempChildElement() = 0;
    virtual void addNewChildElement() = 0;
    // The label's number when it is in the set, judged on data already
    // loaded (no waiting, no flush); NoElementNr otherwise.
    virtual ElNr getElNrDataLoaded(const char* label) const = 0;
    virtual void addRealElement() = 0;
    virtual void addTempElement() = 0;
    virtual void addNewElement() = 0;

    // The element space as the label space it is (set by init()).
    LabelElementSpace* labelSpace() const;

private:
    // The refusal of the integer forms.
    void notIntegers();
};

} // namespace duzo4rar

#endif
