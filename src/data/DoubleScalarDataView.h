#ifndef DUZO4RAR_DOUBLESCALARDATAVIEW_H
#define DUZO4RAR_DOUBLESCALARDATAVIEW_H

#include "data/BaseScalarDataView.h"

namespace duzo4rar {

// The scalar view of a double identifier: takes doubles and integers
// (converted exactly), gives doubles; a NaN equals nothing, so it is always
// sent. See BaseScalarDataView for the contract.
class DoubleScalarDataView : public BaseScalarDataView {
public:
    DoubleScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter);
    ~DoubleScalarDataView() override;

    varnu::ValueType getValueType() override;
    void internalSetDoubleValue(double value) override;
    const double& internalGetDoubleValue() override;
    void internalSetIntValue(int value, bool addIfMissing) override;
    void frontendSetEmpty() override;

protected:
    bool reads(varnu::ValueType kind) const override;
};

} // namespace duzo4rar

#endif
