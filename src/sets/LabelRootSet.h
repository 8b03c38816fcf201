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
// The set's elements are the members of the label table (its labels of
// numbers the host gave that are elements of the root set now): positions
// (ordinals, iterators) are counted on one table. A walk keeps the table it
// began with whole. A table whose elements differ in number from the host's
// cardinality counted since is loaded again first
// (LabelElementSpace::requireElementCount): one of the two is older. A
// label the table names that left the root set is added back as a real
// insert under its own number.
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
    // Not among the pending deletes, and: a member of the label table, or a
    // pending insert.
    bool inSet(ElNr n) override;
    // The ordinals hold while the space asks for and loads no other table
    // and no change report names the set.
    unsigned contentsGeneration() const override;
    bool checkInSetForWrite(ElNr n) override;
    // The count once asked, until a change report names the set: a walk
    // loads the table again when the table counts another number (its
    // contents follow the count, not the other way round).
    bool keepsCount() const override { return true; }
    // The waiting flush when anything is pending, the cardinality and the
    // label table; a LabelRootSetIterator over that table.
    BaseSetIterator* internalCreateIterator() override;
    // Waits for the label table, and loads it again when its elements
    // differ in number from the host's cardinality as this set holds it.
    void getElements() override;
    // The labels of the element space's table, loaded again.
    std::vector<ElNr> hostMembers() override;
    // The element space's table loaded again; walks keep the tables they
    // began with.
    bool reloadMembers() override;
    void dataAvailable() override;
    ElNr getElNrDataLoaded(const char* label) const override;
    // A label the table names that is no member (it left the root set) is
    // an explicit (implied for a descendant's) real insert; a member needs
    // nothing.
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
