#ifndef DUZO4RAR_INTEGERROOTSET_H
#define DUZO4RAR_INTEGERROOTSET_H

#include "sets/BaseSet.h"

namespace duzo4rar {

class IntegerElementSpace;

// The predefined set "Integers", the root of every integer set. It has no
// host object, is read-only and computes every answer: it holds every valid
// integer element number (MinIntegerElNr to MaxIntegerElNr), its cardinality
// is 0x7FFFFFF8 and the ordinal of element number n is n - 1. Every session
// makes one when it is built. It never buffers a write, so the flushes of
// its element space find nothing of it to send.
class IntegerRootSet : public BaseSet {
public:
    IntegerRootSet(Session* session, IntegerElementSpace* space);
    ~IntegerRootSet() override;

    // The count getCardinality answers: the set has no host object to ask.
    int internalGetCardinality() override;
    int getCardinality() override;
    // Writes: code 9 "The integer root set is readonly.", straight to the
    // call-back; nothing else happens.
    void empty() override;
    bool contains(int value) override;
    using BaseSet::contains;
    void add(int value) override;
    void add(const char* label) override;
    void add(const varnu::IElement* element) override;
    // Bulk writes: code 4 "The integer root set is readonly." as the failure
    // of the call.
    void appendLabels(const char* const* labels, int count) override;
    void setLabels(const char* const* labels, int count) override;
    void appendLabels(const int* values, int count) override;
    void setLabels(const int* values, int count) override;
    void remove(const varnu::IElement* element) override;
    void remove(int value) override;
    void remove(const char* label) override;
    // No host object: nothing to close.
    void onSingleClose() override;
    ElNr ordToElNr(int ordinal) override;
    int elnrToOrd() override;
    bool inSet(ElNr n) override;
    // An IntegerRootSetIterator; no flush, no host call.
    BaseSetIterator* internalCreateIterator() override;
    // Internal adds and emptying: InternalException, code 4 "The integer
    // root set is readonly.".
    ElNr internalAddLabel(const char* label) override;
    ElNr internalAddLabel(int value) override;
    void internalEmpty() override;
    // Every integer element is in "Integers": nothing ever needs writing.
    bool checkInSetForWrite(ElNr n) override;
    // A subset's insert needs nothing from "Integers".
    void addRealChildElement() override;
    void getElements() override;
    void dataAvailable() override;
    void init() override;
    virtual void addRealElement();
    // A bulk insert is refused (InternalException, code 4 "The integer root
    // set is readonly.").
    void insertExplicit(ElNr n) override;

private:
    // Code 9 "The integer root set is readonly." through directError.
    void readOnlyError() const;
};

} // namespace duzo4rar

#endif
