#ifndef DUZO4RAR_STRINGELEMENTSCALARDATAVIEW_H
#define DUZO4RAR_STRINGELEMENTSCALARDATAVIEW_H

#include "data/ElementScalarDataView.h"

namespace duzo4rar {

// The element scalar view over a label range: also takes and gives the
// range's labels (its word in cast errors: "string element"). A null or
// empty label is the empty element. A label the root set lacks, or the
// range, fails with code 5 unless an insert may add it; a label new to the
// host is realised before it is written. See ElementScalarDataView.
class StringElementScalarDataView : public ElementScalarDataView {
public:
    StringElementScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter, BaseSet* range);
    ~StringElementScalarDataView() override;

    void internalSetStringValue(const char* label, bool addIfMissing) override;
    const char* internalGetCharValue() override;
    const std::string& internalGetStringValue() override;
    const char* valuetype() override;

protected:
    bool reads(varnu::ValueType kind) const override;
};

} // namespace duzo4rar

#endif
