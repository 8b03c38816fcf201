#ifndef DUZO4RAR_DOUBLEITERATOR_H
#define DUZO4RAR_DOUBLEITERATOR_H

#include "data/MultiDimIterator.h"

namespace duzo4rar {

// The value iterator of a view of double values (DoubleDataView): blocks of
// double values (DataBlock<double>); the other value kinds are cast errors. See
// MultiDimIterator for the contract.
class DoubleIterator : public MultiDimIterator {
public:
    DoubleIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack, Filter* filter);
    ~DoubleIterator() override;

    using MultiDimIterator::getValue;

    // The current value, by reference into the block (valid until the
    // iterator moves); 0 after a handled failure.
    const double& asDouble() override;
    // value takes the current value; unchanged after a handled failure.
    void getValue(double& value) override;
};

} // namespace duzo4rar

#endif
