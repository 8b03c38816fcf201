#ifndef DUZO4RAR_INTELEMENTDATAVIEW_H
#define DUZO4RAR_INTELEMENTDATAVIEW_H

#include "data/ElementDataView.h"

namespace duzo4rar {

// The element view over an integer range set: besides elements it takes
// and gives the range's integers (its word in cast errors: "integer
// element"). An integer outside the range fails with code 5 unless an
// insert may add it. Whole-array writes are not available in this version
// (code 9). See ElementDataView for the contract.
class IntElementDataView : public ElementDataView {
public:
    IntElementDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                       const Common::SmartPtr<DataCallBack>& callBack, BaseSet* range);
    ~IntElementDataView() override;

    using ElementDataView::getInt;
    using ElementDataView::insert;
    using ElementDataView::setValue;
    using ElementDataView::setValues;
    using ElementDataView::setValuesCMO;

    const char* valuetype() override;
    void setValues(const int* values, int count) override;
    void setValuesCMO(const int* values, int count) override;
    // The integer of the answered element; 0 on a handled failure.
    int getInt(const varnu::ITuple* tuple) override;
    int getInt(const varnu::Tuple& tuple) override;
    // The element value takes the integer (code 5 when the range lacks it),
    // then its number is buffered.
    void setValue(const varnu::ITuple* tuple, int value) override;
    void setValue(const varnu::Tuple& tuple, int value) override;
    // Read-only check, the tuple's missing integers and labels added to the
    // domain sets, then the integer's number: code 5 "The element '<value>'
    // is not in the set '<range>'." when the range lacks it, unless
    // addIfMissing adds it to the range.
    void insert(const varnu::Tuple& tuple, int value, bool addIfMissing) override;
};

} // namespace duzo4rar

#endif
