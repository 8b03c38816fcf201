#ifndef DUZO4RAR_INTEGERROOTSET_H
#define DUZO4RAR_INTEGERROOTSET_H

#include "sets/BaseSet.h"

namespace duzo4rar {

class IntegerElementSpace;

// The predefined set "Integers", the root of every integer set. It has no
// host object, is read-only and computes every answer: it holds every valid
// integer element number (MinIntegerElNr to MaxIntegerElNr), its cardinality
// is 0x7FFFFFF8 and the ordinal of element number n is n - 1. Every session
// makes one when it is built.
class IntegerRootSet : public BaseSet {
public:
    IntegerRootSet(Session* session, IntegerElementSpace* space);
    ~IntegerRootSet() override;

    int getCardinality() override;
    // Writes: code 9 "The integer root set is readonly.", straight to the
    // call-back; nothing else happens.
    void empty() override;
    bool contains(const varnu::IElement* element) override;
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
    varnu::ISetIterator* createIterator() override;
    varnu::IElement* createElement() override;
    bool elementCompatible(const varnu::IElement* element) const override;
    // No host object: nothing to close.
    void onSingleClose() override;
    ElNr ordToElNr(int ordinal) override;
    int elnrToOrd() override;
    bool inSet(ElNr n) const override;
    BaseSetIterator* internalCreateIterator() override;
    // Internal adds: InternalException, code 4 "The integer root set is
    // readonly.".
    ElNr internalAddLabel(const char* label) override;
    ElNr internalAddLabel(int value) override;
    // Every integer element is in "Integers": nothing ever needs writing.
    bool checkInSetForWrite(ElNr n) override;
    // A subset's insert needs nothing from "Integers".
    void addRealChildElement() override;
    void getElements() const override;
    void dataAvailable() const override;
    void init() override;
    virtual void addRealElement();
    // "Integers" is read-only and never buffers a write: no flush sends
    // anything, nothing is ever deleted or temporary, and a bulk insert is
    // refused (InternalException, code 4 "The integer root set is
    // readonly.").
    bool flushInserts(int requestNr, bool clearFirst, const Common::Time& deadline) override;
    void flushDeletes(int requestNr, const Common::Time& deadline) override;
    void clearBuffers() override;
    void renumber(const RenumberArray& map) override;
    bool isDeleted(ElNr n) const override;
    void insertExplicit(ElNr n) override;

    // The number of integer value v, or NoElementNr when v has none.
    static ElNr toElNr(int64_t value);

private:
    // Code 9 "The integer root set is readonly." through directError.
    void readOnlyError() const;
    // The failure of an operation whose element or iterator objects this
    // build does not provide.
    [[noreturn]] void notAvailable(const char* operation) const;
};

} // namespace duzo4rar

#endif
