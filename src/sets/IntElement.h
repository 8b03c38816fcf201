#ifndef DUZO4RAR_INTELEMENT_H
#define DUZO4RAR_INTELEMENT_H

#include "sets/Element.h"

namespace duzo4rar {

// The element of an integer set ("Integers" or an integer subset): its value
// is an integer, its number the value + IntegerElNrOffset, and every label
// operation fails with code 4. Values whose number lies outside the valid
// integer range (MinIntegerElNr to MaxIntegerElNr) have no element: the
// setters leave NoElementNr and fail as for a value the set lacks.
//
// Ownership, threads and failures as Element.
class IntElement : public Element {
public:
    IntElement(BaseSet* set, bool internal);

    void setIntLabel(int value) override;
    const char* getLabel() const override;
    int getIntLabel() const override;
    void getLabel(std::string& label) const override;
    void getIntLabel(int& value) const override;
    bool check_setLabel(const char* label) override;
    bool check_setIntLabel(int value) override;
    void nocheck_setLabel(const char* label) override;
    void nocheck_setIntLabel(int value) override;
    void printLabel(std::ostream& out) const override;
    std::string shownElement() const override;
    operator const char*() const override;
    const std::string& asString() const override;
    const int& asInt() const override;

    // Code 5 "The element '<value>' is not in the set." when the set lacks
    // the value (the number stays set).
    void internalSetLabel(int value) override;
    // Code 4 "Setting '<label>': Set is a subset of integers.".
    void internalSetLabel(const char* label) override;
    // Adds the value to the set (code 4 "Element does not exist." from the
    // set for a value without an element).
    void internalAddLabel(int value) override;
    // Code 4 "Adding '<label>': Set is a subset of integers.".
    void internalAddLabel(const char* label) override;

private:
    // Throws code 4 "Element is not assigned." when the number is no
    // element.
    void requireAssigned() const;
    // The value of the number, in 64 bits (the number may be any ElNr).
    int value() const;

    // What asInt() refers to; recomputed at each call.
    mutable int m_value;
};

} // namespace duzo4rar

#endif
