#ifndef DUZO4RAR_BASESET_H
#define DUZO4RAR_BASESET_H

#include "data/BaseData.h"
#include "session/GuardedCall.h"
#include "sets/ElNr.h"
#include "sets/LabelRootSetCallBack.h"
#include "sets/RenumberArray.h"
#include "sets/SharedElementArray.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"

#include <boost/unordered_map.hpp>

#include <string>
#include <vector>

namespace duzo4rar {

class BaseSetIterator;
class Element;
class ElementSpace;

// The abstract base of the client set classes (label root sets, label
// subsets, integer subsets and "Integers"). A set answers the shared part of
// varnu::ISetData, links the set to the element space of its root set, to
// its parent and to its child sets, owns the iterators made on it, and keeps
// the set's pending writes until a session flush sends them:
//
// - inserts in two hash maps keyed by element number, one for temporary
//   numbers (labels new to the host) and one for real numbers. An entry is
//   explicit (true: the application added the element to this set; the
//   flush sends it) or implied (false: a descendant added it; the host adds
//   it here by itself, so it is counted but never sent). An add therefore
//   leaves an explicit entry in the set addressed and an implied one in each
//   ancestor up to the root set.
// - deletes in a vector sized ahead; its first delete-count entries count.
//
// Every insert slot costs 5 bytes and every delete slot 4 bytes of the
// session's write budget, reserved in doubling steps (16, 32, 64 ... slots).
// A reservation the budget refuses runs the session's background flush, so
// an add or delete re-reads the element it works on from the stored element
// (getStoredElement) after every step that may flush.
//
// Ownership: made by the session (Session::internalGetSet, createData) and
// reference counted through InternalObject; a subset holds its parent with
// one internal reference. A set whose init() fails closes its host object
// and deletes itself before the failure goes on (abandonInit).
//
// Threads: the application's thread, one at a time; no lock of its own.
// TULK's threads enter only the set's SharedElementArray and, during a
// realisation of new labels, renumber(), while the application thread waits
// for the new numbers. Public operations hand every failure to the set's
// error handler (its SharedElementArray, so every message begins with the
// set's name) and return their neutral value.
class BaseSet : public virtual BaseData, public virtual varnu::ISetData {
public:
    typedef boost::unordered_map<ElNr, bool> InsertMap;

    // No remote call: init() of the concrete set does the host's part.
    BaseSet(DUVE::IData* data, Session* session, const char* name);
    // Deletes the iterators (last first), gives the parent back and cuts the
    // element array loose from the set, so that late host answers change
    // nothing. Unregisters nothing (onSingleClose did).
    ~BaseSet() override;

    // varnu::IData
    varnu::DataType getType() override;
    varnu::ValueType getValueType() override;
    int getDimension() override;
    // Host count + pending inserts; -1 on a handled failure.
    int getCardinality() override;
    // internalEmpty(), failures to the call-back.
    void empty() override;

    // varnu::ISetData, the forms every kind shares.
    // Membership of the element's number; false for an element of another
    // root set. A null or foreign element: code 4, then false.
    bool contains(const varnu::IElement* element) override;
    // The forms that sets without labels or without integers refuse (code 4,
    // straight to the call-back; then false).
    bool contains(const char* label) override;
    bool contains(int value) override;
    // Buffers the removal of the element (read-only check first); an element
    // of another root set: code 4 "This is not an element of <space>.".
    void remove(const varnu::IElement* element) override;
    // internalCreateIterator(); null on a handled failure.
    varnu::ISetIterator* createIterator() override;
    // A new registered element object of the set, unassigned: an IntElement
    // for a set of the integer space, an Element otherwise.
    varnu::IElement* createElement() override;
    // Whether the element belongs to the same root set; false for null.
    bool elementCompatible(const varnu::IElement* element) const override;
    // The read-only questions on a const set: each runs its non-const form
    // (a question may load the set's contents or flush, which the set's
    // constness does not cover: what it keeps of the host is a cache).
    varnu::DataType getType() const override;
    varnu::ValueType getValueType() const override;
    int getDimension() const override;
    int getCardinality() const override;
    bool contains(const varnu::IElement* element) const override;
    bool contains(const char* label) const override;
    bool contains(int value) const override;

    // The host changed the set: every iterator out of date (last first), the
    // cached cardinality dropped, and a subset's contents requested again at
    // the next read.
    void onChanged(int dataVersion) override;
    // The session's flush timed out before its change query: a set that
    // sent inserts or deletes since the last change report no longer knows
    // whether its copy shows them (the host may take them after the wait
    // gave up), so it drops the copy as a change notice does (a root set's
    // label table too): the next read asks the host, and finds the
    // session's own writes there.
    void onFlushesTimeOut() override;
    // The set goes while the session stays: pending writes are flushed first
    // (waiting flush); it then leaves its parent and element space, also when
    // that flush failed, gives the parent back and closes its host object.
    void onSingleClose() override;
    // The session goes: only the proxy and the links are dropped, nothing is
    // unregistered or given back (the session deletes every object).
    void onSessionClose() override;
    // The set's iterators (a whole-array write's included while it runs).
    void appendHandedOut(std::vector<const void*>& keys) const override;
    // The application gave back its last reference: the iterators go (last
    // first), each giving its set references back.
    void onUsersDetached() override;
    // The application's last close while library holders keep the set (an
    // identifier over it, an element, a tuple or a filter of it): the
    // buffered writes go with the session's waiting flush, as the single
    // close sends them; its failure is the close's.
    void onLastClose() override;
    // Whether the set buffers inserts or deletes.
    bool holdsBufferedWrites() const;

    // --- what each kind of set supplies ---------------------------------
    // The element number at a 1-based ordinal; NoElementNr when there is none.
    // Here as subsets have it: on the host's sorted contents, after the
    // waiting flush when anything is pending.
    virtual ElNr ordToElNr(int ordinal);
    // The ordinal of the stored element number (getStoredElement); -1 when it
    // is not in the set. Here as subsets have it.
    virtual int elnrToOrd();
    // Membership, pending changes included; may load, wait and flush.
    virtual bool inSet(ElNr n) = 0;
    // Membership for a read by tuple, whose tuple may hold an element
    // another session put into the set since the session kept its copy (an
    // iteration's tuple, another session's): inSet, and where the kept copy
    // lacks a number the host gave, the copy loaded again (once) and asked
    // again before the answer is no. A copy loaded on the way is the host's
    // present one already and is not loaded again. May load, wait and flush.
    bool inSetOnHost(ElNr n);
    // Whether an insert of the real number n waits for the next flush
    // (explicit or implied). No wait.
    bool hasRealInsert(ElNr n) const { return m_realInserts.count(n) != 0; }
    // A number that moves on whenever the client's copy of the set's
    // elements (their order) may have changed: an ordinal counted on the
    // copy holds while it stays. Here the subsets' loads of their contents.
    virtual unsigned contentsGeneration() const { return m_contentsLoads; }
    // Whether the application added the temporary number n to this set
    // itself (an explicit insert, not one a subset brought). No wait.
    bool addedTemporary(ElNr n) const
    {
        const InsertMap::const_iterator it = m_tempInserts.find(n);
        return it != m_tempInserts.end() && it->second;
    }
    // A new iterator over the set's current contents (the waiting flush
    // first when anything is pending), added to the set's iterators; fails
    // with an InternalException.
    virtual BaseSetIterator* internalCreateIterator() = 0;
    // Add by label or integer value; the element number (read back after any
    // flush).
    virtual ElNr internalAddLabel(const char* label) = 0;
    virtual ElNr internalAddLabel(int value) = 0;
    // Drops the client copy and pending inserts of this set and its
    // descendants. Nothing here.
    virtual void emptyRecursive();
    // True when an add of n has nothing to do, and the condition for a
    // delete of n to be buffered.
    virtual bool checkInSetForWrite(ElNr n) = 0;
    // A descendant added the stored element (a real number): record it here
    // as implied and pass it on to the parent.
    virtual void addRealChildElement() = 0;
    // Makes sure the set's contents are loaded. Here as subsets have it:
    // nothing when loaded or when the element array has a request
    // outstanding or counts as received (emptied); otherwise the waiting
    // flush when a delete is pending in the element space, then one one-way
    // IData::getSetData and the wait for the chunks (session time-out, code
    // 7 "Timeout while waiting for set data."), whatever count the set
    // holds: a count is no load. The host's answer gives the count with the
    // numbers, both of one moment: the count becomes the set's host
    // cardinality. A failed load keeps nothing: the next read asks afresh.
    virtual void getElements();
    // Makes sure everything the set's readers need is loaded.
    virtual void dataAvailable() = 0;
    // Buffers the removal of n when it may reach the host
    // (deleteReachesHost); a temporary n is realised by the waiting flush
    // first. Grows the delete vector (and signals the element space) when it
    // is full.
    virtual void deleteElNr(ElNr n);
    // empty() without the catch: the set and its descendants lose their
    // elements and pending inserts, on the host too; refused (code 4) when
    // the set or a descendant is read-only, before anything changes.
    virtual void internalEmpty() = 0;

    // --- the set's share of the session's flushes -----------------------
    // Called through the element space on the application's thread.
    // Sends the explicit real inserts in one-way chunks of MaxTransmitSize /
    // 4 numbers, each fitting one transport frame (entriesPerCall), tagged
    // with requestNr, each admitted by
    // Session::increaseActiveFlushCount(deadline); only the first chunk
    // carries clearFirst. Implied entries are dropped unsent. Empties the real
    // inserts and resets their reservation (the session zeroes its budget
    // count itself); true when a chunk was sent. Session::FlushException and
    // InternalException pass through, leaving the inserts in place.
    virtual bool flushInserts(int requestNr, bool clearFirst, const Common::Time& deadline);
    // The one call of a list that replaces the set when the host refused
    // all of its labels: it empties the set on the host, as the client copy
    // was emptied.
    void sendEmptyReplacement(int requestNr);
    // The numbers of the explicit real inserts (what flushInserts would
    // send), appended to out.
    virtual void explicitRealInserts(std::vector<ElNr>& out) const;
    // The last step of a list that replaced the set in more than one call,
    // once its inserts were answered: every member the host holds now
    // (hostMembers) that kept lacks is deleted, with one-way calls as
    // flushDeletes makes them, tagged with requestNr. May wait for the
    // set's contents; Session::FlushException and InternalException pass
    // through.
    virtual void removeMembersBut(int requestNr, std::vector<ElNr> kept);
    // Loads the kept copy of the set's members again, from the host's
    // present ones, for inSetOnHost; false when there is nothing to load
    // (no host object). Here (subsets) the contents: the iterators go out
    // of date when the numbers differ from the ones they walked, as a
    // change notice would put them, and stay as they were otherwise.
    virtual bool reloadMembers();
    // The members as the host holds them now, loaded afresh: here (subsets)
    // the contents, after a change notice of the set's own (its iterators
    // go out of date, as the replacement puts them anyway).
    virtual std::vector<ElNr> hostMembers();
    // Sends the pending deletes the same way, in buffer order, and frees the
    // delete vector.
    virtual void flushDeletes(int requestNr, const Common::Time& deadline);
    // Drops every pending insert and delete unsent (ISession::clearBuffers);
    // gives no budget bytes back.
    virtual void clearBuffers();
    // The realisation step of new labels: every temporary insert moves to
    // the real inserts under map.map(t), with its flag (an existing real
    // entry takes the flag); an insert whose number maps to
    // UnassignedElementNr (a realisation that failed) is dropped, one that
    // maps to a temporary number (a label that waits for the next flush)
    // stays a temporary insert under that number. Temporary
    // numbers in the loaded elements are mapped too. Runs on the TULK thread
    // that delivers the host's numbers, under the element space's receiver
    // lock, while the application thread waits for the realisation.
    virtual void renumber(const RenumberArray& map);
    // Whether n is among the pending deletes.
    virtual bool isDeleted(ElNr n) const;
    // Records n as an explicit pending insert without reserving budget bytes
    // (bulk label writes): a temporary number among the temporary inserts,
    // any other among the real ones.
    virtual void insertExplicit(ElNr n);

    // --- budget and buffers ------------------------------------------------
    // Make sure the temporary (real) inserts have a paid slot for one more
    // entry, reserving 5 bytes a slot in doubling steps. True when the
    // budget refused and its background flush ran in between (the stored
    // element may have been renumbered, and what the map held was sent).
    bool reserveTemp();
    bool reserveReal();
    // Every entry of the child's map that this set's map also holds becomes
    // explicit here (the child is emptied: the parent must send them now).
    void claimRealChildInserts(const InsertMap& childInserts);
    void claimTempChildInserts(const InsertMap& childInserts);
    // Gives the budget of both reservations and the delete vector back and
    // drops the pending deletes.
    void resetBufferSizes();
    // The host's count (asked unless the set keeps one,
    // KeptCopy::answersCount; the waiting flush first when a delete is
    // pending in the element space) + every pending insert.
    virtual int internalGetCardinality();
    // Whether the count the set holds is one the session keeps as its
    // answer (KeptCopy::answersCount decides with it). Here as subsets have
    // it: only the count that came with the contents the set holds (a
    // load, or the session's own empty); a count asked alone is asked again
    // at every read, so that it never answers older than the contents a
    // walk would load now.
    virtual bool keepsCount() const;
    // The pending deletes, in buffer order.
    std::vector<ElNr> pendingDeletes() const;

    // --- element operations by the library's own element objects ----------
    // Whether the element belongs to the same root set as this set: of this
    // session, or of a session that shares its project (ElementSpace::
    // sharesNumbersWith) and holding a number the host gave.
    bool isCompatible(const Element& element) const;
    // Membership of the element; false for an element of another root set.
    bool containsElement(const Element& element);
    // remove(const varnu::IElement*) for a resolved element.
    void removeElement(const Element& element);
    // The waiting flush when readsFlushFirst (reads in element order:
    // ordinals, iterators).
    void flushIfPending();
    // Whether a read in element order runs the waiting flush first: a
    // delete is pending in the element space, or this set holds pending
    // inserts. No wait.
    bool readsFlushFirst() const;

    // --- links -------------------------------------------------------------
    ElementSpace* getElementSpace() const { return m_elementSpace; }
    // The element number a set operation works on, carried across steps that
    // may flush (the session's renumbering maps it). Per thread.
    static ElNr getStoredElement();
    static void setStoredElement(ElNr n);
    void registerChildSet(BaseSet* child);
    // Removes the first entry of child; order of the rest kept.
    void unregisterChildSet(BaseSet* child);
    const std::vector<BaseSet*>& getChildren() const { return m_children; }
    // Takes ownership of a new iterator of this set.
    void addIterator(BaseSetIterator* iterator);
    // Deletes the iterator when it is one of this set's (searched from the
    // end); otherwise nothing. Called by the iterator's close().
    void removeIterator(BaseSetIterator* iterator);
    // The receiver of the set's contents and flush answers, which is also
    // its error handler.
    SharedElementArray* getElementArray() const { return m_elementArray.get(); }
    BaseSet* getParent() const { return m_parent.get(); }
    // Whether other is the parent (deep: or any further ancestor); a set is
    // no subset of itself.
    bool isSubSetOf(BaseSet* other, bool deep) const;

protected:
    // Runs body; an InternalException goes to the set's error handler (the
    // user call-back) and neutral is returned.
    template <class R, class F>
    R guarded(R neutral, F body) const
    {
        return guardedCall(*m_errorHandler, neutral, body);
    }
    template <class F>
    void guarded(F body) const
    {
        guardedCall(*m_errorHandler, body);
    }

    Session* session() const { return getOwningSession(); }

    // --- opening ---------------------------------------------------------------
    // Keeps callBack (an earlier one is released), activates it with the
    // session's core and sends it with the two-way IData::initSetData;
    // failures translated for "initiating the data", then the status
    // handled. debugText follows the set's name in the DEBUG line.
    DUVE::SetDataInfo initSetData(LabelRootSetCallBack* callBack, const char* debugText);
    // The whole init() of a subset: initSetData with a SubSetCallBack, the
    // parent named by the host opened (Session::internalGetSet) and joined
    // (internal reference, its child list, its element space), the read-only
    // flag taken. The parent must be a set of the kind given (an integer set
    // or a label set). On failure abandonInit() and the failure goes on.
    void initSubSet(bool integers, const char* debugText);
    // The library's element behind element; code 4 "This is not an element
    // of <space>." for null and foreign objects.
    const Element& requireElement(const varnu::IElement* element) const;
    // Code 4 "This is not an element of <space>.".
    [[noreturn]] void notAnElementOfSpace() const;
    // A new handler named after the set on the session's call-back slot, for
    // an iterator.
    ErrorHandler* newIteratorHandler() const;
    // Appends a new iterator to the set's iterators and returns it.
    BaseSetIterator* keepIterator(BaseSetIterator* iterator);
    // Takes an internal reference on parent and gives back the one held
    // before.
    void setParent(BaseSet* parent);
    // The failure of init(): leaves what init joined, closes the host object
    // one-way, drops the proxy and deletes the set. The caller rethrows and
    // must not touch the set afterwards.
    void abandonInit();
    // Code 4 "Write attempt on read only data." through the handler of the
    // first read-only set of this set and its descendants (children in
    // registration order, depth first); nothing when all are writable.
    void errorIfReadOnlyRecursive() const;
    // Whether the loaded elements (ascending) hold n.
    bool inLoadedElements(ElNr n) const;
    // The steps of a delete before the number is stored: false when there
    // is nothing to send (deleteReachesHost); otherwise n, realised by the
    // waiting flush when it is temporary, is left in the stored element
    // (read it back) and the delete vector has room for it.
    bool prepareDelete(ElNr n);
    // Whether a delete of n is to be buffered: a number the host gave
    // (above 0) unless its delete is buffered already, whatever the
    // session's copy of the set holds (the host's set may hold it again);
    // a temporary number, the empty element and any other number only when
    // the set holds it (checkInSetForWrite).
    bool deleteReachesHost(ElNr n);
    // Appends room to the delete vector: the step doubles, 4 bytes a new
    // slot are reserved (asked once more after a refusal, whose background
    // flush may have sent and reset the deletes), and the element space is
    // told that a delete is pending.
    void growDeletes();
    // Every child's emptyRecursive, in registration order.
    void emptyChildren();
    // Every descendant drops its copy of its contents and count (as a change
    // notice drops them), so that its next read asks the host: after a list
    // replaced this set, a descendant holds what the host kept of it, which
    // only the host knows.
    void forgetDescendantContents();
    // Appends n to the pending deletes (room must be there).
    void storeDelete(ElNr n);
    // Drops both insert maps and their storage.
    void dropInserts();
    // One one-way chunk of inserts or deletes tagged with requestNr, first
    // admitted by Session::increaseActiveFlushCount(deadline).
    void sendInserts(int requestNr, const std::vector<ElNr>& chunk, bool clearFirst, const Common::Time& deadline);
    void sendDeletes(int requestNr, const std::vector<ElNr>& chunk, const Common::Time& deadline);

    // Whether the host's contents (loaded now when needed) or the real
    // inserts hold n.
    bool heldOrInserted(ElNr n);
    // The two-way IData::getCardinality (failures translated, the status
    // handled); code 9 for a count no set of this kind can have.
    int askCardinality();
    // Before an empty drops the client copy's buffered inserts: the values
    // buffered before it, which may name the set's elements, go first with
    // every set write, so that the host empties what they wrote as the
    // application did, instead of refusing them after. What the host refuses
    // of them is kept for the next report.
    void sendBufferedValuesFirst();
    // The two-way IData::empty of the host's set (failures translated for
    // "empty", then the status handled), then the session's change query.
    void emptyOnHost();

    ElementSpace* m_elementSpace;
    int m_reservedTemp;
    int m_tempStep;
    InsertMap m_tempInserts;
    InsertMap m_realInserts;
    int m_reservedReal;
    int m_realStep;
    std::vector<ElNr> m_deletes;
    int m_deleteCount;
    int m_deleteStep;
    // Held with one internal reference; null for root sets.
    Common::SmartPtr<BaseSet> m_parent;
    std::vector<BaseSet*> m_children;
    Common::SmartPtr<SharedElementArray> m_elementArray;
    // The host's elements of a subset, ascending; written by the element
    // array.
    std::vector<ElNr> m_elements;
    std::vector<BaseSetIterator*> m_iterators;
    // The object served to the host for the set's answers; null until init()
    // and for "Integers". Deactivated by the destructor.
    Common::SmartPtr<LabelRootSetCallBack> m_callBack;
    // Subsets: the elements vector holds the host's current contents.
    bool m_loaded;
    // Counts the loads (and empties) of the elements vector.
    unsigned m_contentsLoads;
    // Inserts or deletes went to the host since the last change notice.
    bool m_sentSinceChange;

private:
    friend class BaseSetTestAccess;

    // reserveTemp and reserveReal on their own map, reservation and step.
    bool reserve(const InsertMap& inserts, int& reserved, int& step, const char* what);
    // Deletes every iterator, last first. setGoing: the set is being
    // destroyed, so the iterators drop their references of it unreturned.
    void deleteIterators(bool setGoing);
    // The parent named by the host, opened when needed; a chain deeper than
    // the client accepts is refused (a host naming a cycle would otherwise
    // open sets without end).
    BaseSet* openParent(const std::string& parentName);
};

} // namespace duzo4rar

#endif
