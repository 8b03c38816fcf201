#ifndef DUZO4RAR_DOUBLEDATAVIEW_H
#define DUZO4RAR_DOUBLEDATAVIEW_H

#include "data/MultiDimView.h"

namespace duzo4rar {

// The view of an identifier of value type double: reads answer the host's
// double, writes buffer doubles (Buffer<double>, 8 bytes a value) and take
// integers too, converted exactly. Every other kind is refused with the cast
// error (its word: "double"). See MultiDimView for the roads and the
// contract.
class DoubleDataView : public MultiDimView {
public:
    DoubleDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                   const Common::SmartPtr<DataCallBack>& callBack);
    ~DoubleDataView() override;

    using MultiDimView::getDouble;
    using MultiDimView::insert;
    using MultiDimView::setValue;
    using MultiDimView::setValues;
    using MultiDimView::setValuesCMO;

    varnu::ValueType getValueType() override;
    // Whole-array writes are not available in this version: code 9.
    void setValues(const double* values, int count) override;
    void setValues(const int* values, int count) override;
    void setValuesCMO(const double* values, int count) override;
    void setValuesCMO(const int* values, int count) override;
    // The read road; 0.0 on a handled failure.
    double getDouble(const varnu::ITuple* tuple) override;
    double getDouble(const varnu::Tuple& tuple) override;
    // The buffered write road.
    void setValue(const varnu::ITuple* tuple, double value) override;
    void setValue(const varnu::Tuple& tuple, double value) override;
    void setValue(const varnu::ITuple* tuple, int value) override;
    void setValue(const varnu::Tuple& tuple, int value) override;
    // Missing integers and labels of tuple are added to their domain sets
    // (whatever addIfMissing says), then the value is buffered.
    void insert(const varnu::Tuple& tuple, double value) override;
    void insert(const varnu::Tuple& tuple, int value, bool addIfMissing) override;
};

} // namespace duzo4rar

#endif
