#ifndef DUZO4RAR_LABELSUBSET_H
#define DUZO4RAR_LABELSUBSET_H

#include "sets/BaseLabelSet.h"

namespace duzo4rar {

// A label subset (host type code 10): some of the labels of its root set,
// declared as a subset of a parent set, which may itself be a subset. It
// shares its root set's element space. Its contents are read from the host
// on demand into the elements vector (ascending) and kept until a change
// notice; pending inserts and deletes are buffered as for every set, each
// insert also recorded as implied in every ancestor up to the root set.
// Reads that need order or completeness (ordinals) run the waiting flush
// first when anything is pending.
//
// Ownership, threads and failures as BaseSet; the subset holds its parent
// with one internal reference from init() until it closes.
class LabelSubSet : public BaseLabelSet {
public:
    // No remote call.
    LabelSubSet(DUVE::IData* data, Session* session, const char* name);
    ~LabelSubSet() override;

    // Serves a SubSetCallBack, sends it with IData::initSetData, opens the
    // parent the host names (code 9 "Was not able to determine the parent
    // set for subset <name>." from the session when it names none), joins it
    // and its element space and takes the read-only flag. A failure closes
    // the host object, deletes the set and goes on.
    void init() override;

    // A pending delete in the element space runs the waiting flush first.
    bool inSet(ElNr n) override;
    bool checkInSetForWrite(ElNr n) override;
    // The waiting flush when anything is pending, the contents loaded; a
    // LabelSubSetIterator over them.
    BaseSetIterator* internalCreateIterator() override;
    // Waits for the label table, then loads the contents.
    void dataAvailable() override;
    ElNr getElNrDataLoaded(const char* label) const override;
    void addRealElement() override;
    void addRealChildElement() override;
    void addTempElement() override;
    void addNewElement() override;
    void addTempChildElement() override;
    void addNewChildElement() override;
    // Claims this set's pending inserts in the parent (they become explicit
    // there), empties the client copy of the set and its descendants, and
    // empties the host's set, whatever count the session keeps (another
    // session may have added to it since).
    void internalEmpty() override;

    BaseSet* Parent() const { return getParent(); }

private:
    // The parent as the label set init() made sure it is.
    BaseLabelSet* labelParent() const;
    // The temporary add steps: an entry here (explicit for the set the
    // application addressed, implied for an ancestor), then passOn on the
    // parent; a reservation that flushed ends the chain (the number is real
    // now, and the descendant's insert was sent).
    void addTemporary(void (BaseLabelSet::*passOn)());
    void addTemporaryChild(void (BaseLabelSet::*passOn)());
};

} // namespace duzo4rar

#endif
