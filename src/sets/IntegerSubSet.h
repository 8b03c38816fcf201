#ifndef DUZO4RAR_INTEGERSUBSET_H
#define DUZO4RAR_INTEGERSUBSET_H

#include "sets/BaseSet.h"

namespace duzo4rar {

// An integer subset (host type code 11): a subset of "Integers" or of
// another integer subset. Its element numbers are computed from the values
// (value + 0x3FFFFFFE, valid from 2 to 0x7FFFFFF9), never temporary and
// never renumbered, so only the real inserts are used. The contents live on
// the host and are loaded into the elements vector (ascending) when an
// operation needs them, until a change notice.
//
// Values outside the valid range have no element: contains and remove treat
// them as not in the set, add refuses them with code 4 "Element does not
// exist.", and the integer lists refuse the whole list before anything is
// sent. Everything is computed in 64 bits.
//
// Ownership, threads and failures as BaseSet.
class IntegerSubSet : public BaseSet {
public:
    // No remote call.
    IntegerSubSet(DUVE::IData* data, Session* session, const char* name);
    ~IntegerSubSet() override;

    bool contains(int value) override;
    using BaseSet::contains;
    void add(int value) override;
    // Code 4 "The set is a subset of integers, use add(int label).".
    void add(const char* label) override;
    // An element that is not one of an integer set: code 4 "This is not an
    // element of Integers.".
    void add(const varnu::IElement* element) override;
    // Code 4 "Set is a subset of Integers.".
    void appendLabels(const char* const* labels, int count) override;
    void setLabels(const char* const* labels, int count) override;
    // A background flush, then the numbers go out in one-way calls of at
    // most MaxTransmitSize / 4 numbers that each fit one transport frame
    // (entriesPerCall), then the wait for their answers and a
    // change query. setLabels empties the client copy of the set and its
    // descendants first and clears the host's set with the first call; an
    // empty list empties the set as empty() does.
    void appendLabels(const int* values, int count) override;
    void setLabels(const int* values, int count) override;
    void remove(int value) override;
    // Code 4 "The set is a subset of integers, use remove(int label).".
    void remove(const char* label) override;
    using BaseSet::remove;

    // Serves a SubSetCallBack, sends it with IData::initSetData, opens the
    // parent the host names, joins it and the integer element space and takes
    // the read-only flag. A failure closes the host object, deletes the set
    // and goes on.
    void init() override;
    bool inSet(ElNr n) override;
    ElNr internalAddLabel(const char* label) override;
    ElNr internalAddLabel(int value) override;
    void emptyRecursive() override;
    bool checkInSetForWrite(ElNr n) override;
    // The waiting flush when anything is pending, the contents loaded; an
    // IntegerSubSetIterator over them.
    BaseSetIterator* internalCreateIterator() override;
    void addRealChildElement() override;
    void dataAvailable() override;
    // Claims the pending inserts in the parent, drops the client copy, the
    // pending inserts and deletes (their budget given back) of the set and
    // its descendants when it counts elements, then empties the host's set,
    // whatever count the session keeps (another session may have added to
    // it since).
    void internalEmpty() override;
    // The value's number when the loaded contents hold it; NoElementNr
    // otherwise. Never loads or flushes.
    virtual ElNr getElNrDataLoaded(int value) const;

private:
    // The insert path of the adds: code 4 "Element does not exist." for a
    // number outside the integer range.
    void addElNr(ElNr n);
    // The element number of value: code 4 "The integer <value> is outside
    // Integers (-1073741820 to 1073741819)." for a value without one.
    ElNr requireIntegerElNr(int value) const;
    void setAppendLabels(bool replace, const int* values, int count);
};

} // namespace duzo4rar

#endif
