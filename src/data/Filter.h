#ifndef DUZO4RAR_FILTER_H
#define DUZO4RAR_FILTER_H

#include "session/ErrorHandler.h"
#include "sets/ElNr.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "duveRec.h"

#include <ostream>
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
// Every restrict runs all its checks before it changes anything, so a
// failed one leaves the filter as it was. A position's element number, and
// with it the element's cached ordinal, is touched only when it changes.
//
// Failures: the public operations hand their messages ("Filter: ...") to
// the call-back (null arguments too: code 4); the internal ones throw
// InternalException to their callers. Application thread only; no lock.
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
    // Marks the filter createFilter hands to the application, whose close()
    // it may call after closeAllData ended it; the copies views and
    // iterators keep are never marked. Returns the filter.
    Filter* handOut()
    {
        m_handedOut = true;
        return this;
    }
    bool isHandedOut() const { return m_handedOut; }

    // varnu::IFilter
    void close() override;
    // The position stays free, restricted to set (the domain set or a set
    // below it, one user reference held); a fixed position becomes free.
    void restrict(int index, const varnu::ISetData* set) override;
    // The position is fixed to the element's number; the element must hold
    // one and belong to the domain set or a set below it.
    void restrict(int index, const varnu::IElement* element) override;
    // The position is fixed to the domain set's element of the label or
    // integer.
    void restrict(int index, const char* label) override;
    void restrict(int index, int label) override;
    // "Filter<", appendFilterDescription, ">".
    void print(std::ostream& out) const override;

    // Code 4 "The index is negative." or "The index is too high." for an
    // index outside 0 to getDimension() - 1.
    void checkRange(int index) const;
    // Code 4 unless set is the position's domain set or lies below it
    // (following parent links), with the texts of a set of another root set
    // and of a set beside the domain set.
    void checkSetCompatible(int index, const BaseSet* set) const;
    // The position becomes free without a restricting set (the reference is
    // given back); no range check.
    void clear(int index);
    // The positions separated by ",": "@" and the fixed element's label
    // (printLabel; "(no element)" for a position whose element is gone: its
    // label dropped or deleted), a restricting set's name (not for the
    // domain set itself), or "*". Never fails.
    void appendFilterDescription(std::ostream& out) const;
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
    // when domains does not fit the filter; code 4 "Position <i> of the
    // filter is fixed to no element (its label was deleted or dropped)."
    // for a fixed position whose element is gone or still holds a
    // temporary number: the host would take neither.
    int createDuveFilter(const std::vector<Common::SmartPtr<BaseSet> >& domains, DUVE::Filter& record) const;
    int getSessionIndex() const { return m_sessionIndex; }
    // The filter tuple, registered with the session as every tuple is.
    const Tuple& filterTuple() const { return *m_tuple; }
    // ISession::clearBuffers: a fixed position holding a temporary number,
    // whose label the clear drops unsent, names no element from now on
    // (createDuveFilter refuses it); free positions, restricting sets and
    // the host's elements stay.
    void dropTemporaryElements();
    // Whether a fixed position holds a temporary number (a label new to the
    // host): the filter must not reach the host before it is realised.
    bool holdsTemporaryElement() const;

private:
    friend class FilterTestAccess;

    // The checked body of an operation that may give back a restricting
    // set: every set is held until the body is done (HeldSets); the sets
    // that lost their last other holder go next, and the body's failure, if
    // any, goes to the handler last, after which the filter may be gone (the
    // call-back closed all data or the session).
    template <class F>
    void restricting(F body);
    // The position's domain set.
    BaseSet* domainOf(int index) const;
    // The position is fixed to n: a restricting set is given back, the
    // number (and the cached ordinal) changes only when it differs.
    void fixTo(int index, ElNr n);
    // The fixing of a label or integer: the domain set must hold it
    // (contains, whose own refusal comes first), then n() gives the number.
    template <class Label, class Number>
    void fixToLabel(int index, const Label& label, Number n);

    Common::SmartPtr<ErrorHandler> m_errorHandler;
    std::vector<BaseSet*> m_restricting;
    Tuple* m_tuple;
    Session* m_session;
    int m_sessionIndex;
    bool m_handedOut;
};

} // namespace duzo4rar

#endif
