#ifndef DUZO4RAR_BASEVIEWITERATOR_H
#define DUZO4RAR_BASEVIEWITERATOR_H

#include "Varnu.h"

namespace duzo4rar {

// The abstract base of every iterator a data view hands out: varnu::IIterator
// plus what the view tells its iterators. The view keeps its iterators in a
// list, owns them and deletes them through this class (its own close, its
// internalClose, or the iterator's close()).
//
// Application thread only, as its view.
class BaseViewIterator : public varnu::IIterator {
public:
    ~BaseViewIterator() override {}

    // The view is closing (sessionGoingAway: the session deletes every
    // object itself, so nothing shared may be touched); the view deletes the
    // iterator right after.
    virtual void parentClosed(bool sessionGoingAway) = 0;
    // The identifier's data changed: a negative version (the client wrote)
    // or one newer than the iterator's makes it out of date.
    virtual void setOutOfDate(int dataVersion) = 0;
};

} // namespace duzo4rar

#endif
