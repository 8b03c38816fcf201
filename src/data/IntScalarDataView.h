#ifndef DUZO4RAR_INTSCALARDATAVIEW_H
#define DUZO4RAR_INTSCALARDATAVIEW_H

#include "data/BaseScalarDataView.h"

namespace duzo4rar {

// The scalar view of an integer identifier: takes and gives integers. See
// BaseScalarDataView for the contract.
class IntScalarDataView : public BaseScalarDataView {
public:
    IntScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter);
    ~IntScalarDataView() override;

    varnu::ValueType getValueType() override;
    void internalSetIntValue(int value, bool addIfMissing) override;
    const int& internalGetIntValue() override;
    void frontendSetEmpty() override;

protected:
    bool reads(varnu::ValueType kind) const override;
};

} // namespace duzo4rar

#endif
