#ifndef DUZO4RAR_TUPLE_H
#define DUZO4RAR_TUPLE_H

#include "session/ErrorHandler.h"
#include "session/RegistryGeneration.h"
#include "sets/Element.h"
#include "sets/RenumberArray.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"

#include <string>
#include <vector>

namespace duzo4rar {

class BaseSet;
class Element;
class Session;

// The library's varnu::ITuple, and InternTuple, the tuple a library object
// keeps for itself.
//
// A tuple is an ordered list of internal element objects, one per position,
// each of that position's domain set (an IntElement for a set of the integer
// space); it owns them. Every tuple registers with the session, which
// renumbers its positions after every realisation of new labels, resets them
// in ISession::clearBuffers and deletes the tuples left when it closes or
// closes all data (without giving their set references back). A tuple also
// translates the public value class varnu::Tuple into its elements, checking
// membership (fromTuple) or adding what is missing (insertTuple).
//
// Ending: an application tuple with close(); an InternTuple by its owner
// with internalClose(false) (its close() does nothing). Either gives every
// position's set reference back, and the session deletes the tuple.
//
// Failures: the public operations hand a caught InternalException to the
// tuple's handler ("Tuple: ...") and return null or nothing; fromTuple and
// insertTuple throw to their caller. Element operations keep their own
// handlers and texts.
//
// Threads: the application's thread only; no lock.
class Tuple : public varnu::ITuple {
public:
    // A registered tuple of dimension 0.
    explicit Tuple(Session* session);
    // A registered tuple over domain (as many sets as dimension, which is at
    // least 1), in the session of domain[0]; every position unassigned.
    Tuple(int dimension, const std::vector<Common::SmartPtr<BaseSet> >& domain);
    // Deletes the elements (which give no set reference back) and the
    // handler.
    ~Tuple() override;

    // varnu::ITuple
    const varnu::IElement* getElement(int index) const override;
    varnu::IElement* getElement(int index) override;
    int getDimension() const override { return m_dimension; }
    bool isValid() const override;
    varnu::ITuple* clone() const override;
    void close() override;
    void copy(const varnu::ITuple* other) override;
    void setTuple(const varnu::Tuple& tuple) override;
    void printLabels(std::ostream& out) const override;

    // Code 4 "The index is too high." (the tuple's own message, as
    // getElement reports it) unless the tuple has at least count positions.
    void requirePositions(int count) const;
    // Element::requireNotRefused of every position, in order: code 5 naming
    // the first label the host refused that a position still holds.
    void requireNotRefused(const ErrorHandler& handler, const char* outcome) const;
    // The element of a position, without the index check.
    Element* internalGetElement(int index) const { return m_elements[static_cast<size_t>(index)]; }
    // false: gives every position's set reference back and leaves the
    // session, which deletes the tuple. true (the session is going away):
    // only forgets the set references.
    void internalClose(bool sessionGoingAway);
    // Element::renumber of every position.
    void renumber(const RenumberArray& map);
    // Every position unassigned (ISession::clearBuffers).
    void reset();
    int getSessionIndex() const { return m_sessionIndex; }
    // Marks a tuple handed to the application (its factories: createTuple,
    // clone), whose close() it may call after closeAllData ended it; the
    // library's own tuples are never marked. Returns the tuple.
    Tuple* handOut()
    {
        m_handedOut = true;
        return this;
    }
    bool isHandedOut() const { return m_handedOut; }
    // A new registered tuple over the same sets holding the same elements,
    // not handed out (clone hands it out).
    Tuple* copyTuple() const;
    // The session the tuple belongs to: its element numbers are that
    // session's.
    Session* getOwningSession() const { return m_session; }
    // Whether session may use the tuple's element numbers: it is the tuple's
    // own, or it works on the same project of the same host and the tuple
    // holds neither a temporary number (a label only its own session knows)
    // nor a deleted one.
    bool usableIn(const Session* session) const;
    // Code 4 "The tuple belongs to another session." through handler (the
    // caller's, whose name prefixes it) unless usableIn(session).
    void requireSession(const ErrorHandler& handler, const Session* session) const;
    // Every position takes the entry of t: a present integer or label
    // (internalSetLabel), an absent one added to the position's set
    // (internalAddLabel); an unset entry leaves the position. Code 4 when the
    // sizes differ; the first failure ends it, the positions before it stay.
    // The views and iterators that translate into a tuple of their own check
    // setsEveryEntry first: there an unset entry would leave the position an
    // earlier call pointed at. A label or element the kept copies lack is
    // looked for on the host before it is refused (internalSetLabel), for a
    // read or a write alike.
    void fromTuple(const varnu::Tuple& t);
    // A position whose label the host refused on its way (code 5) stops
    // nothing of the others: each adds its label, and then the first such
    // failure is thrown.
    void insertTuple(const varnu::Tuple& t);
    // Whether every entry of t is an integer or a label.
    static bool setsEveryEntry(const varnu::Tuple& t);
    // Code 4 "The label '<label shown>' holds a null character." through
    // handler (the caller's) for the first label entry of t that holds one
    // (varnu::Tuple keeps a std::string's label whole; the sets take labels
    // up to their first null character). Every road that translates a
    // varnu::Tuple checks it before any position is set.
    static void requireWholeLabels(const varnu::Tuple& t, const ErrorHandler& handler);
    // "{n1,n2,...}" of the element numbers, kept until the next call or the
    // tuple's end.
    const char* logTuple() const;

    // Gives set references back, the shared ones first, for a tuple that
    // already left the session or another holder that is done with
    // everything else (HeldSets). A last reference destroys its set, whose
    // failure reaches the call-back, which may close all data or the
    // session: the references not given back by then belong to deleted sets
    // (generation no longer current) and are dropped unreleased.
    static void releaseSets(std::vector<Common::SmartPtr<BaseSet> >& sets, const RegistryGeneration& generation);

private:
    Tuple(const Tuple&) = delete;
    Tuple& operator=(const Tuple&) = delete;

    // Code 4 for an index outside 0 to dimension - 1.
    void checkIndex(int index) const;
    // Code 4 "The dimension of the tuple (<size>) does not match the
    // dimension of the data (<dimension>).\n" unless size is the dimension.
    void checkDimension(int size) const;
    void registerWithSession();

    int m_dimension;
    std::vector<Element*> m_elements;
    Session* m_session;
    int m_sessionIndex;
    mutable std::string m_logText;
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    bool m_handedOut;
};

// A tuple a library object (a view, an iterator, a filter) keeps for itself:
// built as the domain form of Tuple; its close() does nothing, the owner
// ends it with internalClose(false).
class InternTuple : public Tuple {
public:
    InternTuple(int dimension, const std::vector<Common::SmartPtr<BaseSet> >& domain);
    void close() override;
};

} // namespace duzo4rar

#endif
