#ifndef DUZO4RAR_INTELEMENTSCALAR_H
#define DUZO4RAR_INTELEMENTSCALAR_H

#include "data/ElementScalar.h"

namespace duzo4rar {

// The element scalar over an integer range ("Integers" or an integer
// subset): besides elements it takes and gives the integer itself. Its
// value kind reads "integer element" in cast errors. Ownership, threads and
// failures as ElementScalar.
class IntElementScalar : public ElementScalar {
public:
    IntElementScalar(DUVE::IData* remote, Session* session, const char* name, BaseSet* range);

    // The element of the integer: code 5 when the range lacks it.
    void setValue(int value) override;
    void getValue(int& value) override;
    const int& asInt() override;
    const char* valuetype() override;

    using ElementScalar::getValue;
    using ElementScalar::setValue;
};

} // namespace duzo4rar

#endif
