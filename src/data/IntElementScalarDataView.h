#ifndef DUZO4RAR_INTELEMENTSCALARDATAVIEW_H
#define DUZO4RAR_INTELEMENTSCALARDATAVIEW_H

#include "data/ElementScalarDataView.h"

namespace duzo4rar {

// The element scalar view over an integer range: also takes and gives the
// range's integers (its word in cast errors: "integer element"). An integer
// outside the range fails with code 5 unless an insert may add it. See
// ElementScalarDataView.
class IntElementScalarDataView : public ElementScalarDataView {
public:
    IntElementScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter, BaseSet* range);
    ~IntElementScalarDataView() override;

    void internalSetIntValue(int value, bool addIfMissing) override;
    const int& internalGetIntValue() override;
    const char* valuetype() override;

protected:
    bool reads(varnu::ValueType kind) const override;
};

} // namespace duzo4rar

#endif
