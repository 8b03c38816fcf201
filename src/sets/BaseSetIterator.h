#ifndef DUZO4RAR_BASESETITERATOR_H
#define DUZO4RAR_BASESETITERATOR_H

namespace duzo4rar {

// What a set needs of the iterators made on it: it owns them (deletes them
// when the application gives the set back, when it closes and when the
// iterator's own close asks it to) and marks them out of date whenever the
// host reports the set changed. The set iterator classes derive from it.
//
// Application thread only.
class BaseSetIterator {
public:
    virtual ~BaseSetIterator() {}
    // The set's contents changed: the next step of the iterator fails until
    // it is reset.
    virtual void setOutOfDate() = 0;
};

} // namespace duzo4rar

#endif
