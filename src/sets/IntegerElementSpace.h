#ifndef DUZO4RAR_INTEGERELEMENTSPACE_H
#define DUZO4RAR_INTEGERELEMENTSPACE_H

#include "sets/ElementSpace.h"

namespace duzo4rar {

// The session's one space of integer elements, under "Integers": the number
// of integer value v is v + IntegerElNrOffset, computed, never temporary and
// never renumbered, so realising and reloading do nothing. The integer
// subsets register with it; "Integers" itself does not.
class IntegerElementSpace : public ElementSpace {
public:
    explicit IntegerElementSpace(Session* session);
    ~IntegerElementSpace() override;

    void resetError() override;
    // Integer elements have no label text: the empty text.
    const std::string& getLabel(ElNr n) override;
    // Never new: false, s_StackElementNr untouched.
    bool obtainElement(const char* label) override;
    // NoElementNr.
    ElNr getElement(const char* label) override;
    // MinIntegerElNr <= n <= MaxIntegerElNr.
    bool validElnr(ElNr n) override;
    void onChanged() override;
    bool isInteger() override;
    void realizeLabels(int requestNr) override;
    bool rootSetDeleted(ElNr n) override;
};

} // namespace duzo4rar

#endif
