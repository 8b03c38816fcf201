#ifndef DUZO4RAR_INTITERATOR_H
#define DUZO4RAR_INTITERATOR_H

#include "data/MultiDimIterator.h"

namespace duzo4rar {

// The value iterator of a view of int values (IntDataView): blocks of
// int values (DataBlock<int>); the other value kinds are cast errors. See
// MultiDimIterator for the contract.
class IntIterator : public MultiDimIterator {
public:
    IntIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack, Filter* filter);
    ~IntIterator() override;

    using MultiDimIterator::getValue;

    // The current value, by reference into the block (valid until the
    // iterator moves); 0 after a handled failure.
    const int& asInt() override;
    // value takes the current value; unchanged after a handled failure.
    void getValue(int& value) override;
};

} // namespace duzo4rar

#endif
