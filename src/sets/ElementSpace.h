#ifndef DUZO4RAR_ELEMENTSPACE_H
#define DUZO4RAR_ELEMENTSPACE_H

#include "sets/ElNr.h"
#include "sets/RenumberArray.h"

#include "Common/Time.h"

#include <string>
#include <vector>

namespace duzo4rar {

class BaseSet;
class LabelRootSet;
class Session;

// The element numbers shared by one root set and all its subsets: a label
// space per label root set (under the root set's name) and the session's one
// integer space (under "Integers"). The session owns every element space;
// sets register and unregister themselves and are never owned by the space.
// The space records whether any of its sets holds buffered inserts or
// deletes, and is the point through which the session's flushes reach the
// sets: inserts of a space always go out before its deletes.
//
// Application thread only; the fields are unguarded, s_StackElementNr is
// per thread.
// Failures of the sets' flushes (InternalException, Session::FlushException)
// pass through to the caller; the flag of a flush that failed part-way stays
// set.
class ElementSpace {
public:
    ElementSpace(Session* session, const char* name);

    virtual void resetError() = 0;
    virtual ~ElementSpace();
    // The label of element number n.
    virtual const std::string& getLabel(ElNr n) = 0;
    // Makes sure the label has a number, left in s_StackElementNr; true when
    // it was new.
    virtual bool obtainElement(const char* label) = 0;
    // The number of a label, NoElementNr when the space has none.
    virtual ElNr getElement(const char* label) = 0;
    virtual bool validElnr(ElNr n) = 0;
    // Whether n, an element number the host answered, names an element the
    // space can give: here validElnr. A label space knows every number its
    // table names (elements of the root set or not), and for a number beyond
    // the table loads it once more first: another session may have added the
    // label. May wait for the table (session time-out).
    virtual bool knowsHostNumber(ElNr n);
    // The host changed the space's labels.
    virtual void onChanged() = 0;
    virtual bool isInteger() = 0;
    // Sends the labels new to the host, tagged with requestNr.
    virtual void realizeLabels(int requestNr) = 0;
    // Whether the root set's buffered deletes hold n.
    virtual bool rootSetDeleted(ElNr n) = 0;
    // Drops every set's pending inserts and deletes unsent and clears both
    // flags (ISession::clearBuffers).
    virtual void clearBuffers();
    // A realisation of new labels failed after the space may have sent its
    // labels: they are forgotten, together with the sets' inserts of them;
    // the labels map gives a host number (the host numbered them before
    // the failure) go to the sets as real inserts. Nothing here (no labels
    // are ever new in the base).
    virtual void dropNewLabels(const RenumberArray& map);
    // After every space of a realisation answered (requestNr): a space whose
    // request the host refused as a whole finds the labels it refuses and
    // realises the others, and a space whose labels did not fit its first
    // request sends the rest, a request at a time; the refused ones are
    // dropped with the sets' inserts of them and kept with the session as
    // refusals. Waits for
    // the host's answers (deadline; Session::FlushException when a wait
    // fails, InternalException when a send does). False when the deadline
    // passed (or the connection ended) before every refused label was
    // found: what the host numbered is realised, what it was found to
    // refuse is dropped and kept as refusals, and the rest stays new, with
    // the sets' inserts of it, for the next flush (keepNewLabelsWaiting).
    // Nothing here: true.
    virtual bool settleRefusedLabels(int requestNr, const Common::Time& deadline);
    // After the deadline of a realisation passed while refused labels were
    // being found: every label of the space the host has not numbered stays
    // new for the next flush, with a temporary number the session hands out
    // again (Session::keepWaiting), as do the sets' inserts of it. Nothing
    // here.
    virtual void keepNewLabelsWaiting();
    // Whether the label of n (a number getLabel answers) is one the
    // session's character encoding carries. True here (no labels); a label
    // space answers from its table, which it may wait for.
    virtual bool labelCarried(ElNr n);

    // The label of n as messages and printed filters show it, where its own
    // failure would hide what they tell: in single quotes (shortened as
    // shownText does), or "element <n>" for a label the session's character
    // encoding cannot carry. A label space may wait for its table.
    std::string shownLabel(ElNr n);

    // A subset joins the space (list order is registration order).
    void registerSet(BaseSet* set);
    // The label root set joins the space: appended to the list and
    // remembered as the root set, whose buffered deletes rootSetDeleted asks.
    void registerSet(LabelRootSet* rootSet);
    // Forgets the root set when it is this set, then the first entry of the
    // set; an unknown set changes nothing.
    void unregisterSet(BaseSet* set);
    const char* getName() const { return m_name.c_str(); }
    Session* getSession() const { return m_session; }
    // Whether the host's numbers of other name the same elements as this
    // space's: other is this space, or the space of the same root set (by
    // name) in another session that shares this one's project
    // (Session::sharesProjectWith). Temporary numbers are never shared.
    bool sharesNumbersWith(const ElementSpace& other) const;
    // A set of the space buffered an insert.
    void signalInsert() { m_hasInsert = true; }
    // A set of the space buffered a delete: the first one since the last
    // delete flush marks set deletes pending in the session.
    void signalDelete();
    bool hasInsert() const { return m_hasInsert; }
    bool hasDelete() const { return m_hasDelete; }
    // With a delete pending, the session's waiting flush (all buffers, change
    // query, session time-out) runs now; otherwise nothing.
    void checkFlushNeeded();
    // With an insert signalled: every set's flushInserts in list order, then
    // the flag is cleared. Returns how many sets sent inserts.
    int flushSetInserts(int requestNr, const Common::Time& deadline);
    // With a delete signalled: every set's flushDeletes in list order, then
    // the flag is cleared.
    void flushSetDeletes(int requestNr, const Common::Time& deadline);
    const std::vector<BaseSet*>& getSets() const { return m_sets; }
    LabelRootSet* getRootSet() const { return m_rootSet; }

    // The element number a set operation works on, carried across calls that
    // may flush and renumber it (the session's renumbering maps it when it is
    // temporary). One per thread: every road that reads or writes it (set
    // operations, new labels, the renumbering after a realisation) runs on
    // the application's thread inside one public call, so sessions used on
    // different threads never see each other's element. TULK's threads never
    // touch it.
    static thread_local ElNr s_StackElementNr;

protected:
    std::vector<BaseSet*> m_sets;
    // Null until a label root set registers; always null for integers.
    LabelRootSet* m_rootSet;
    Session* m_session;
    bool m_hasDelete;
    bool m_hasInsert;
    std::string m_name;
};

} // namespace duzo4rar

#endif
