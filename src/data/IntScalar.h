#ifndef DUZO4RAR_INTSCALAR_H
#define DUZO4RAR_INTSCALAR_H

#include "data/BaseScalar.h"

namespace duzo4rar {

// The scalar of host type code 18: an integer, taken and given as an int.
// Ownership, threads and failures as BaseScalar.
class IntScalar : public BaseScalar {
public:
    IntScalar(DUVE::IData* remote, Session* session, const char* name);

    varnu::ValueType getValueType() override;
    // Writes the default integer.
    void empty() override;
    void setValue(int value) override;
    void getValue(int& value) override;
    const int& asInt() override;

    using BaseScalar::getValue;
    using BaseScalar::setValue;
};

} // namespace duzo4rar

#endif
