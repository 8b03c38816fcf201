#ifndef DUZO4RAR_INTDATAVIEW_H
#define DUZO4RAR_INTDATAVIEW_H

#include "data/MultiDimView.h"

namespace duzo4rar {

// The view of an identifier of value type int: reads answer the host's
// integer, writes buffer integers (Buffer<int>, 4 bytes a value). Every other
// kind, doubles included, is refused with the cast error (its word: "int").
// See MultiDimView for the roads and the contract.
class IntDataView : public MultiDimView {
public:
    IntDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                const Common::SmartPtr<DataCallBack>& callBack);
    ~IntDataView() override;

    using MultiDimView::getInt;
    using MultiDimView::insert;
    using MultiDimView::setValue;
    using MultiDimView::setValues;
    using MultiDimView::setValuesCMO;

    varnu::ValueType getValueType() override;
    // Whole-array writes are not available in this version: code 9.
    void setValues(const int* values, int count) override;
    void setValuesCMO(const int* values, int count) override;
    // The read road; 0 on a handled failure.
    int getInt(const varnu::ITuple* tuple) override;
    int getInt(const varnu::Tuple& tuple) override;
    // The buffered write road.
    void setValue(const varnu::ITuple* tuple, int value) override;
    void setValue(const varnu::Tuple& tuple, int value) override;
    // Missing integers and labels of tuple are added to their domain sets
    // (whatever addIfMissing says), then the value is buffered.
    void insert(const varnu::Tuple& tuple, int value, bool addIfMissing) override;
};

} // namespace duzo4rar

#endif
