#ifndef DUZO4RAR_FILTER_H
#define DUZO4RAR_FILTER_H

#include "session/ErrorHandler.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "duveRec.h"

#include <vector>

namespace duzo4rar {

class BaseSet;
class Session;
class Tuple;

// The library's varnu::IFilter over the domain sets of a multi-dimensional
// identifier. Per position it holds, in its filter tuple, either
// FreeElementNr (a free position) or the element number the position is
// fixed to, and for a free position optionally a restricting set (holding one
// user reference of it). The domain set of a position is the set of the
// filter tuple's element there.
//
// Views and iterators keep copies of their own (the copy constructor), and
// translate a filter into the host's record with createDuveFilter.
//
// Ownership: not reference counted; the session's filter registry owns it.
// close() gives the set references back, closes the filter tuple and lets
// the session delete the filter; the session deletes the filters left
// (through the destructor, after their tuples) when it closes or closes all
// data.
//
// Failures: the public operations hand their messages ("Filter: ...") to
// the call-back; the internal ones throw InternalException to their callers.
// Application thread only; no lock.
class Filter : public varnu::IFilter {
public:
    // Every position free, over domains (at least one set), registered with
    // the session of the first set.
    explicit Filter(const std::vector<Common::SmartPtr<BaseSet> >& domains);
    // An independent copy: its own tuple, its own set references, its own
    // registration.
    Filter(const Filter& other);
    // Gives no reference back and leaves the filter tuple alone (the
    // session's tuple registry owns it).
    ~Filter() override;
    Filter& operator=(const Filter&) = delete;

    // The library's filter behind a public pointer; null for null and for
    // an object of another implementation.
    static Filter* of(varnu::IFilter* filter);

    // varnu::IFilter
    void close() override;
    // Restricting and fixing positions and printing are not available in
    // this version: code 9 "Filter: ... is not available in this version.",
    // the filter unchanged.
    void restrict(int index, const varnu::ISetData* set) override;
    void restrict(int index, const varnu::IElement* element) override;
    void restrict(int index, const char* label) override;
    void restrict(int index, int label) override;
    void print(std::ostream& out) const override;

    // Code 4 "The index is negative." or "The index is too high." for an
    // index outside 0 to getDimension() - 1.
    void checkRange(int index) const;
    // Whether the position is free; no range check.
    bool isFree(int index) const;
    // checkRange, then whether the position is fixed.
    bool isFixed(int index) const;
    // The restricting set of the position, or null; no range check.
    BaseSet* getDomain(int index) const;
    int getDimension() const;
    // Fills record for the host from the given domain sets (those of the
    // identifier's default view): per position the fixed element number and
    // "" for a fixed one; FreeElementNr and the restricting set's name
    // ("" when there is none or it is that very domain set) for a free one.
    // Returns the number of free positions. Code 4 "This filter dimension
    // does not match the number of index domains." or "Root sets mismatch."
    // when domains does not fit the filter.
    int createDuveFilter(const std::vector<Common::SmartPtr<BaseSet> >& domains, DUVE::Filter& record) const;
    int getSessionIndex() const { return m_sessionIndex; }

private:
    friend class FilterTestAccess;

    // Code 9 for the operations of a later version.
    void notAvailable(const char* operation) const;

    Common::SmartPtr<ErrorHandler> m_errorHandler;
    std::vector<BaseSet*> m_restricting;
    Tuple* m_tuple;
    Session* m_session;
    int m_sessionIndex;
};

} // namespace duzo4rar

#endif
