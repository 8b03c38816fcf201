#ifndef DUZO4RAR_ELEMENT_H
#define DUZO4RAR_ELEMENT_H

#include "session/ErrorHandler.h"
#include "sets/ElNr.h"
#include "sets/RenumberArray.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"

#include <string>

namespace duzo4rar {

class BaseSet;
class Session;

// The library's varnu::IElement: one element of one set, held as an element
// number together with the set (one internal reference of it) and a cached
// ordinal. This class is the element of a label set; IntElement, derived
// from it, the element of an integer set. An element never talks to the host
// itself: it reads and changes its number through its set and the set's
// element space, whose waits and flushes it may trigger.
//
// Two kinds of objects:
// - registered (internal false): made for the application (createElement,
//   clone); the session keeps it in its element registry, renumbers it after
//   every realisation of new labels and resets it in clearBuffers. close()
//   gives the set reference back and deletes it; the session deletes the
//   ones left, without giving their references back, when it closes or
//   closes all data.
// - internal (internal true): a position of a tuple, the current element of
//   an iterator, the value of an element-valued scalar or view. Not
//   registered; close() does nothing. Its owner gives the set reference back
//   (releaseSet) before it deletes it.
// The destructor gives nothing back: it only drops the set pointer.
//
// Failures: the public operations hand a caught InternalException to the
// element's error handler (named after the set, so every message begins with
// the set's name) and return their neutral value; messages marked "direct"
// in the contract go to the call-back at once. The internal operations
// (internalSetLabel, internalAddLabel, assignOtherElement, assignLabel)
// throw InternalException to their caller.
//
// Threads: the application's thread only, one at a time; no lock.
class Element : public varnu::IElement {
public:
    // Takes one internal reference of set and a new error handler named
    // after it; number UnassignedElementNr. A registered element is entered
    // in the session's element registry.
    Element(BaseSet* set, bool internal);
    // Drops the set pointer without giving its reference back (see above).
    ~Element() override;

    // A new element of set, of the kind its element space needs (an
    // IntElement for the integer space).
    static Element* create(BaseSet* set, bool internal);
    // create(set, false) for the application (createElement,
    // createElementValue, clone): the element is marked handed out, so that
    // its close() may come after closeAllData ended it. The library's own
    // element objects (a scalar's, a view's, a tuple's) are never marked.
    static Element* createHandedOut(BaseSet* set);
    bool isHandedOut() const { return m_handedOut; }
    // The library's element behind a public pointer; null for null and for
    // an object of another implementation of varnu::IElement.
    static const Element* of(const varnu::IElement* element);

    // varnu::IElement
    void setLabel(const char* label) override;
    void setIntLabel(int value) override;
    void setOrdinal(int ordinal) override;
    const char* getLabel() const override;
    int getIntLabel() const override;
    int getOrdinal() const override;
    void getLabel(std::string& label) const override;
    void getIntLabel(int& value) const override;
    void getOrdinal(int& ordinal) const override;
    void setEmpty() override;
    bool isEmpty() const override;
    bool check_setLabel(const char* label) override;
    bool check_setIntLabel(int value) override;
    bool check_setOrdinal(int ordinal) override;
    void nocheck_setLabel(const char* label) override;
    void nocheck_setIntLabel(int value) override;
    void add(const char* label) override;
    void add(int value) override;
    void copy(const varnu::IElement* other) override;
    varnu::IElement* clone() const override;
    // Registered: gives the set reference back and leaves the session, which
    // deletes the element. Internal: nothing.
    void close() override;
    void printLabel(std::ostream& out) const override;
    operator const char*() const override;
    const std::string& asString() const override;
    const int& asInt() const override;

    // The setters of the contract without the empty-text rule of setLabel;
    // they throw InternalException. Used by tuples. A label or element the
    // session's kept copies (the root set's label table, the set's
    // contents) lack is looked for on the host before it is refused
    // (KeptCopy::labelNumber, KeptCopy::holdsNamed): a write names what the
    // host holds as a read does.
    virtual void internalSetLabel(int value);
    virtual void internalSetLabel(const char* label);
    virtual void internalAddLabel(int value);
    virtual void internalAddLabel(const char* label);

    // The set; null after the set reference was given back.
    BaseSet* getSet() const;
    // Code 4 "The element belongs to another session." through handler (the
    // caller's, whose name prefixes it) when the element's set belongs to
    // another session than session and the number may name another element
    // there: the other session works on another project or host
    // (Session::sharesProjectWith), or the number is not usable in another
    // session (usableInOtherSession).
    void requireSession(const ErrorHandler& handler, const Session* session) const;
    // Whether the number means the same in another session on the same
    // project: neither a temporary number, which only this session knows,
    // nor a deleted one.
    bool usableInOtherSession() const;
    // Whether the set holds the number (pending changes included; may load,
    // wait and flush).
    bool isElementInSet() const;
    // Takes other's number: code 4 "The elements are not compatible." when
    // other (null included) belongs to another root set, code 4 "Invalid
    // element." when other holds no element. An equal number keeps the
    // cached ordinal.
    void assignOtherElement(const varnu::IElement* other);
    // setLabel without the handler: a null or empty label gives the empty
    // element, any other internalSetLabel.
    void assignLabel(const char* label);
    // A temporary number becomes map.map(n) (UnassignedElementNr when the
    // realisation did not cover it; the label is kept when map names it
    // refused); a number of 0 or more that the root set's buffered deletes
    // hold becomes DeletedElementNr; others stay. The ordinal cache goes
    // with a changed number.
    void renumber(const RenumberArray& map);
    // UnassignedElementNr, ordinal cache -1 (ISession::clearBuffers).
    void reset();
    // The label the element held when a flush found that the host refused
    // it, for as long as the element holds no other number since; null
    // otherwise.
    const std::string* refusedLabel() const;
    // Code 5 through handler (the writer's, whose name prefixes it) when
    // refusedLabel answers one: "The host refused the label '<label
    // shown>'; <outcome>". For the writes of such an element, which would
    // otherwise say only that it holds no element.
    void requireNotRefused(const ErrorHandler& handler, const char* outcome) const;
    // The element as messages show it, without a remote call or a failure:
    // a label in single quotes (shortened as shownText does), "element <n>"
    // for a label the session's character encoding cannot carry, an integer
    // element its value. The number must name an element or be temporary.
    virtual std::string shownElement() const;
    // Whether the element's label is one the session's character encoding
    // carries (integer elements: true). The number must name an element or
    // be temporary.
    bool labelCarried() const;
    // The registry id; -1 for an internal element.
    int getSessionIndex() const { return m_sessionIndex; }

    ElNr getElementNr() const { return m_elementNr; }
    // Sets the number; the ordinal cache goes when it changes.
    void setElementNr(ElNr n);
    // The element a walk of its set stands on: number n, whose ordinal in
    // the state the walk reads (its table or contents, which the session
    // may have loaded anew since) is ordinal; -1 leaves the ordinal to
    // getOrdinal. getOrdinal answers it while the element holds n and,
    // unless pinned, while the set's contents generation stays: a walk's
    // own element answers its walk, an element the application holds
    // answers the session's copy once that changed.
    void takeWalkPosition(ElNr n, int ordinal, bool pinned);
    // Gives the set reference back and forgets the set. For the owners of
    // internal elements and close(); the element must not be used for set
    // operations afterwards.
    void releaseSet();
    // Forgets the set without giving its reference back (the set is being
    // destroyed).
    void forgetSet();

protected:
    // A label argument for messages: null reads as the empty text.
    static const char* textOf(const char* text) { return text ? text : ""; }
    // "<text>" with its code through the handler at once (direct).
    void direct(varnu::VarnuMessageCode code, const std::string& text) const;
    // Throws code 4 "Invalid element." when the number is no element.
    void requireValid() const;
    // Whether the set holds the number, the host asked where the kept copy
    // lacks it (KeptCopy::holdsNamed).
    bool inSetNamed() const;
    // The number of a label of the root set, the host's table asked where
    // the kept one lacks it (KeptCopy::labelNumber); NoElementNr for none.
    ElNr numberOfLabel(const char* label) const;
    // The label of the number in the element space (the empty text for a
    // number without one); the number must be valid.
    const std::string& labelOfNumber() const;
    // The label of the number as the element's own copy (heldLabel): what
    // getLabel and asString hand out. Throws InternalException for an
    // invalid element.
    const std::string& holdLabel() const;

    Common::SmartPtr<BaseSet> m_set;
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    ElNr m_elementNr;
    // -1 while no ordinal is cached. The cached ordinal holds while the set's
    // contents generation is the one it was counted on (m_ordinalOf), or,
    // pinned by a walk (kWalkOrdinal), while the number stays.
    mutable int m_ordinal;
    mutable unsigned m_ordinalOf;
    static constexpr unsigned kWalkOrdinal = ~0u;
    int m_sessionIndex;
    // The label getLabel and asString answered last. The element space's
    // table goes with every reload (a change query, a label another session
    // added), while the element may not have changed: the application keeps
    // a pointer into this copy, which is rewritten only when the label read
    // differs (the element changed).
    mutable std::string m_heldLabel;
    // See refusedLabel: set by renumber, valid while the number is
    // UnassignedElementNr.
    std::string m_refusedLabel;
    bool m_handedOut;

private:
    friend class ElementTestAccess;

    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
};

} // namespace duzo4rar

#endif
