#ifndef DUZO4RAR_DOUBLESCALAR_H
#define DUZO4RAR_DOUBLESCALAR_H

#include "data/BaseScalar.h"

namespace duzo4rar {

// The scalar of host type code 19: a double. It takes a double or an int
// (the int as the same double) and gives a double; the equality short-cut
// compares as doubles, so a NaN is always sent and counts as differing from
// the default. Ownership, threads and failures as BaseScalar.
class DoubleScalar : public BaseScalar {
public:
    DoubleScalar(DUVE::IData* remote, Session* session, const char* name);

    varnu::ValueType getValueType() override;
    // Writes the default double.
    void empty() override;
    void setValue(double value) override;
    void setValue(int value) override;
    void getValue(double& value) override;
    const double& asDouble() override;

    using BaseScalar::getValue;
    using BaseScalar::setValue;
};

} // namespace duzo4rar

#endif
