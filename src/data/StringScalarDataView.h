#ifndef DUZO4RAR_STRINGSCALARDATAVIEW_H
#define DUZO4RAR_STRINGSCALARDATAVIEW_H

#include "data/BaseScalarDataView.h"

namespace duzo4rar {

// The scalar view of a string identifier: takes and gives texts; a null
// text fails with code 4. See BaseScalarDataView for the contract.
class StringScalarDataView : public BaseScalarDataView {
public:
    StringScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter);
    ~StringScalarDataView() override;

    varnu::ValueType getValueType() override;
    void internalSetStringValue(const char* value, bool addIfMissing) override;
    const char* internalGetCharValue() override;
    const std::string& internalGetStringValue() override;
    void frontendSetEmpty() override;

protected:
    bool reads(varnu::ValueType kind) const override;
};

} // namespace duzo4rar

#endif
