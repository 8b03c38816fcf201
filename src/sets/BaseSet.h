#ifndef DUZO4RAR_BASESET_H
#define DUZO4RAR_BASESET_H

#include "data/BaseData.h"
#include "sets/ElNr.h"
#include "sets/RenumberArray.h"
#include "sets/SharedElementArray.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"

#include <vector>

namespace duzo4rar {

class BaseSetIterator;
class ElementSpace;

// The abstract base of the client set classes. A set answers the shared part
// of varnu::ISetData, links the set to the element space of its root set, to
// its parent and to its child sets, and declares the operations each kind of
// set supplies. Every message of a set begins with the set's name.
//
// Application thread only; no locks.
class BaseSet : public virtual BaseData, public virtual varnu::ISetData {
public:
    BaseSet(DUVE::IData* data, Session* session, const char* name);
    ~BaseSet() override;

    // varnu::IData
    varnu::DataType getType() override;
    varnu::ValueType getValueType() override;
    int getDimension() override;

    // varnu::ISetData: the forms that the set kinds without labels or without
    // integers refuse (code 4, straight to the call-back; then false).
    bool contains(const char* label) override;
    bool contains(int value) override;

    // The host changed the set: the cached cardinality is dropped.
    void onChanged(int dataVersion) override;
    // The set goes while the session stays: it leaves its parent and element
    // space, gives its parent back and closes its host object.
    void onSingleClose() override;
    // The session goes: only the proxy and the links are dropped, nothing is
    // unregistered (the session deletes every object).
    void onSessionClose() override;

    // What each kind of set supplies.
    // The element number at a 1-based ordinal; NoElementNr when there is none.
    virtual ElNr ordToElNr(int ordinal) = 0;
    // The ordinal of the stored element number (getStoredElement); -1 when it
    // is not in the set.
    virtual int elnrToOrd() = 0;
    // Membership, pending changes included.
    virtual bool inSet(ElNr n) const = 0;
    // A new iterator, added to the set's iterators; fails with an
    // InternalException.
    virtual BaseSetIterator* internalCreateIterator() = 0;
    // Add by label or integer value; the element number (read back after any
    // flush).
    virtual ElNr internalAddLabel(const char* label) = 0;
    virtual ElNr internalAddLabel(int value) = 0;
    // Drops the client copy and pending inserts of this set and its
    // descendants. Nothing here.
    virtual void emptyRecursive();
    // True when an add of n has nothing to do.
    virtual bool checkInSetForWrite(ElNr n) = 0;
    // A descendant added the stored element: record it here as implied and
    // pass it on to the parent.
    virtual void addRealChildElement() = 0;
    // Makes sure the set's contents are loaded.
    virtual void getElements() const = 0;
    // Makes sure everything the set's readers need is loaded.
    virtual void dataAvailable() const = 0;

    // The set's share of the session's flushes (its write buffers), called
    // through its element space on the application's thread.
    // Sends the explicit pending inserts of element numbers 0 and above in
    // one-way chunks of MaxTransmitSize / 4 numbers tagged with requestNr,
    // each admitted by Session::increaseActiveFlushCount(deadline); only the
    // first chunk carries clearFirst. Empties those inserts; true when a
    // chunk was sent. Session::FlushException passes through.
    virtual bool flushInserts(int requestNr, bool clearFirst, const Common::Time& deadline) = 0;
    // Sends the pending deletes the same way and empties them.
    virtual void flushDeletes(int requestNr, const Common::Time& deadline) = 0;
    // Drops every pending insert and delete unsent (ISession::clearBuffers);
    // gives no budget bytes back.
    virtual void clearBuffers() = 0;
    // The realisation step of new labels: every temporary number among the
    // pending inserts and the loaded elements becomes map.map(t); an insert
    // whose number maps to UnassignedElementNr (a realisation that failed) is
    // dropped. Runs on the TULK thread that delivers the host's numbers,
    // under the element space's receiver lock, while the application thread
    // waits for the realisation.
    virtual void renumber(const RenumberArray& map) = 0;
    // Whether n is among the pending deletes.
    virtual bool isDeleted(ElNr n) const = 0;
    // Records n as an explicit pending insert without reserving budget bytes
    // (bulk label writes): a temporary number among the temporary inserts,
    // any other among the real ones.
    virtual void insertExplicit(ElNr n) = 0;

    ElementSpace* getElementSpace() const { return m_elementSpace; }
    static ElNr getStoredElement();
    static void setStoredElement(ElNr n);
    void registerChildSet(BaseSet* child);
    // Removes the first entry of child; order of the rest kept.
    void unregisterChildSet(BaseSet* child);
    const std::vector<BaseSet*>& getChildren() const { return m_children; }
    // The receiver of the set's contents and flush answers, which is also
    // its error handler.
    SharedElementArray* getElementArray() const { return m_elementArray.get(); }
    BaseSet* getParent() const { return m_parent.get(); }
    // Whether other is the parent (deep: or any further ancestor); a set is
    // no subset of itself.
    bool isSubSetOf(BaseSet* other, bool deep) const;

protected:
    ElementSpace* m_elementSpace;
    // Held with one internal reference; null for root sets.
    Common::SmartPtr<BaseSet> m_parent;
    std::vector<BaseSet*> m_children;
    Common::SmartPtr<SharedElementArray> m_elementArray;
    std::vector<ElNr> m_elements;
};

} // namespace duzo4rar

#endif
