#ifndef DUZO4RAR_STRINGITERATOR_H
#define DUZO4RAR_STRINGITERATOR_H

#include "data/MultiDimIterator.h"

#include <string>

namespace duzo4rar {

// The value iterator of a view of string values (StringDataView): blocks of
// texts (DataBlock<std::string>); the other value kinds are cast errors. A
// text the session's encoding cannot carry fails alone where it is read
// (code 5, naming its tuple); the others read. See MultiDimIterator for the
// contract.
class StringIterator : public MultiDimIterator {
public:
    StringIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack, Filter* filter);
    ~StringIterator() override;

    using MultiDimIterator::getValue;

    // The current text, by reference into the block (valid until the
    // iterator moves); the empty text after a handled failure.
    const std::string& asString() override;
    // Its characters; null after a handled failure.
    const char* asCString() override;
    // value takes the current text; unchanged after a handled failure.
    void getValue(std::string& value) override;

private:
    // The current text; code 5 for one the session's encoding could not
    // carry (MultiDimIterator::requireCarried). Throws InternalException.
    const std::string& carriedValue() const;
};

} // namespace duzo4rar

#endif
