#ifndef DUZO4RAR_BASESETITERATOR_H
#define DUZO4RAR_BASESETITERATOR_H

#include "session/ErrorHandler.h"
#include "sets/ElNr.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"

#include <memory>
#include <string>

namespace duzo4rar {

class BaseSet;
class Element;

// The base of the four set iterators (BaseSubSetIterator with its label and
// integer kinds, LabelRootSetIterator, IntegerRootSetIterator): the library's
// varnu::ISetIterator. An iterator walks over the elements of one set in
// element-number order; it holds one internal reference of the set, its own
// error handler (named after the set: every message begins with the set's
// name) and its current element, an internal element of the set (which holds
// a set reference of its own) that element() hands out.
//
// States: running (next may be called), out of date (the host changed the
// set: next and the element queries fail with code 5 until reset or a
// search), at end (next returned false; a further next fails with code 4).
//
// Ownership: the set owns its iterators: close() asks the set to delete the
// iterator; the set deletes the ones left when the application gives its
// last reference back, and when it is destroyed. The destructor gives both
// set references back (the iterator's own and its current element's), so
// the set can close once the iterators are gone; a set that is being
// destroyed calls forgetSet() first.
//
// Failures: public operations report through the iterator's handler to the
// user call-back and return false, null or nothing. The internal searches
// and cyclicNextElNr are used by the library and its self-tests.
//
// Threads: the application's thread only; no lock. The waits are those of
// the set's loading and of the session's flushes.
class BaseSetIterator : public varnu::ISetIterator {
public:
    enum State { Running = 0, OutOfDate = 1, AtEnd = 2 };

    // Takes a reference of set and of handler; running. The subclass makes
    // the current element (makeCurrent).
    BaseSetIterator(BaseSet* set, ErrorHandler* handler);
    ~BaseSetIterator() override;

    // varnu::ISetIterator
    // The set deletes the iterator; it must not be used afterwards.
    void close() override;
    bool elementCompatible(const varnu::IElement* element) override;
    // The set's createElement().
    varnu::IElement* createElement() override;

    // The next element number of an endless cycle over the set: 0 after the
    // last. Neither checks nor changes the state; logs nothing.
    virtual ElNr cyclicNextElNr() = 0;
    // The searches: the iterator stands on the first element whose number
    // is at least that of the element, the label or the integer (running;
    // true), or is at end when there is none (false). Each kind refuses the
    // label form it has no labels for (code 4, straight to the call-back).
    virtual bool lowerBound(const varnu::IElement* element) = 0;
    virtual bool lowerBoundLabel(const char* label) = 0;
    virtual bool lowerBoundLabel(int value) = 0;

    // The set changed on the host (the set's onChanged).
    void setOutOfDate() { m_state = OutOfDate; }
    // Running again (TRACE when the state changes).
    void setRunning();
    State getState() const { return m_state; }
    // The set is being destroyed: both set references are dropped without
    // being given back.
    void forgetSet();

protected:
    // The set's name, for the log lines.
    const char* setName() const;
    // Code and text through the handler as the failure of the operation
    // (raised), for use inside guardedCall.
    [[noreturn]] void fail(varnu::VarnuMessageCode code, const char* text) const;
    // One message straight to the call-back.
    void direct(varnu::VarnuMessageCode code, const char* text) const;
    // The number of a search's element argument: code 4 "Invalid element."
    // for null or another implementation.
    ElNr numberOf(const varnu::IElement* element) const;
    // Called once by the subclass constructor.
    void makeCurrent(Element* element);
    // The refusals of next(): code 5 "Iterator out of date." (when
    // outOfDateCounts) and code 4 "Iterator already at end.".
    void checkStep(bool outOfDateCounts) const;
    // The number the iterator stands on; throws the kind's failure when it
    // stands on none (before the first element, past the last, out of date).
    virtual ElNr positionNumber() const = 0;
    // The 1-based ordinal of the element positionNumber() answered, in the
    // state the walk reads, which the element the walk hands out answers;
    // -1 where the element's own answer is the walk's. Here -1: a subset's
    // walk reads the contents the set keeps, and goes out of date when they
    // are loaded anew; only a root set's walk keeps a table of its own.
    virtual int positionOrdinal() const;
    // The bodies of getElement and element: the element argument (the
    // library's element of the same root set: code 4 "The elements are not
    // compatible." otherwise, null included), or the current element, takes
    // positionNumber(), and an element of the walked set its
    // positionOrdinal(): the current element keeps it while it stands
    // there, the argument (held by the application) until the set's
    // contents change (Element::takeWalkPosition); failures go to the
    // handler.
    void copyPositionTo(varnu::IElement* element) const;
    const varnu::IElement* positionElement() const;

    Common::SmartPtr<BaseSet> m_set;
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    State m_state;

private:
    BaseSetIterator(const BaseSetIterator&) = delete;
    BaseSetIterator& operator=(const BaseSetIterator&) = delete;

    // Owned; internal (not registered with the session).
    std::unique_ptr<Element> m_current;
};

} // namespace duzo4rar

#endif
