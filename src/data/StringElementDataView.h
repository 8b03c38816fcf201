#ifndef DUZO4RAR_STRINGELEMENTDATAVIEW_H
#define DUZO4RAR_STRINGELEMENTDATAVIEW_H

#include "data/ElementDataView.h"

namespace duzo4rar {

// The element view over a label range set: besides elements it takes and
// gives the range's labels (its word in cast errors: "string element"). A
// null or empty label written by setValue is the empty element. An insert
// may add a label new to the root set: it gets a temporary number, which
// the session renumbers in the buffer when the label is realised. Whole-
// array writes are not available in this version (code 9). See
// ElementDataView for the contract.
class StringElementDataView : public ElementDataView {
public:
    StringElementDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                          const Common::SmartPtr<DataCallBack>& callBack, BaseSet* range);
    ~StringElementDataView() override;

    using ElementDataView::getString;
    using ElementDataView::insert;
    using ElementDataView::setValue;
    using ElementDataView::setValues;
    using ElementDataView::setValuesCMO;

    const char* valuetype() override;
    void setValues(const char* const* values, int count) override;
    void setValues(const std::string* values, int count) override;
    void setValuesCMO(const char* const* values, int count) override;
    void setValuesCMO(const std::string* values, int count) override;
    // The label of the answered element, valid until the element value's
    // number changes; null on a handled failure.
    const char* getString(const varnu::ITuple* tuple) override;
    const char* getString(const varnu::Tuple& tuple) override;
    // The element value takes the label (code 5 when the range lacks it),
    // then its number is buffered.
    void setValue(const varnu::ITuple* tuple, const char* label) override;
    void setValue(const varnu::Tuple& tuple, const char* label) override;
    // Read-only check, the tuple's missing integers and labels added to the
    // domain sets, then the label's number. Without addIfMissing: code 4 for
    // a null label, code 5 "The label '<label>' does not exist in the root
    // set." or "The element '<label>' is not in the set '<range>'."; with
    // it the label is added to the range (and to the root set).
    void insert(const varnu::Tuple& tuple, const char* label, bool addIfMissing) override;
};

} // namespace duzo4rar

#endif
