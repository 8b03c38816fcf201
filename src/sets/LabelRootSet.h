#ifndef DUZO4RAR_LABELROOTSET_H
#define DUZO4RAR_LABELROOTSET_H

#include "sets/BaseLabelSet.h"

namespace duzo4rar {

// A label root set (host type code 9): a set whose elements are all the
// non-empty labels of its element space, so that the set and its label
// table stand for the same thing. Membership, ordinals and loading go
// through the label element space, which init() gets from the session (made
// on first use) and joins as its root set. Adding a label the host does not
// know gives it a temporary number and buffers a temporary insert; removing
// a label takes it out of the client's label table at once and buffers the
// delete.
//
// The set's positions (ordinals, iterators) are counted on the label table
// up to the host's cardinality: a table loaded before another session added
// labels holds fewer elements than the host counts, and is loaded again
// first (LabelElementSpace::requireElementCount).
//
// Ownership, threads and failures as BaseSet.
class LabelRootSet : public BaseLabelSet {
public:
    // No remote call.
    LabelRootSet(DUVE::IData* data, Session* session, const char* name);
    ~LabelRootSet() override;

    // Serves a LabelRootSetCallBack, sends it with IData::initSetData, joins
    // the element space of the set's name as its root set and takes the
    // read-only flag. A failure closes the host object, deletes the set and
    // goes on as an InternalException.
    void init() override;

    // The element at ordinal of the table; when the table has none there
    // but the host's cardinality (as this set holds it) counts that many,
    // the table is loaded again and asked again.
    ElNr ordToElNr(int ordinal) override;
    int elnrToOrd() override;
    // Not among the pending deletes, and: a number of the label table with a
    // non-empty label, or a pending temporary insert.
    bool inSet(ElNr n) override;
    bool checkInSetForWrite(ElNr n) override;
    // The waiting flush when anything is pending, the cardinality and the
    // label table; a LabelRootSetIterator over the table's holes.
    BaseSetIterator* internalCreateIterator() override;
    // Waits for the label table, and loads it again when it holds fewer
    // elements than the host's cardinality as this set holds it.
    void getElements() override;
    // The labels of the element space's table, loaded again.
    std::vector<ElNr> hostMembers() override;
    void dataAvailable() override;
    ElNr getElNrDataLoaded(const char* label) const override;
    // Every real label is a member already: nothing to record.
    void addRealElement() override;
    void addRealChildElement() override;
    void addTempElement() override;
    void addNewElement() override;
    void addTempChildElement() override;
    void addNewChildElement() override;
    void deleteElNr(ElNr n) override;
    void internalEmpty() override;
};

} // namespace duzo4rar

#endif
