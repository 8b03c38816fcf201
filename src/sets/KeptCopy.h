#ifndef DUZO4RAR_KEPTCOPY_H
#define DUZO4RAR_KEPTCOPY_H

#include "sets/ElNr.h"

#include <vector>

namespace duzo4rar {

class BaseSet;
class LabelElementSpace;

// What the session keeps decides this.
//
// A session keeps copies of what the host holds: a root set's label table,
// a subset's contents, the counts that came with them, scalar values and
// views' counts. Those copies are as old as the session's last load or
// change query, and other sessions change the host meanwhile. The rule:
// the kept copy serves reads; a write reaches the host; nothing the host
// holds is refused on the copy alone. Every place where the library lets a
// kept copy decide instead of asking the host (answer a read, refuse a
// label or an element, send nothing) is one of the functions below, each
// with the reason it may; nothing else skips the host on a kept copy.
// docs/kept-copy.md lists every road through them.
//
// Application thread only, as the sets and identifiers the functions take.
// A function may load a copy again (a remote request and its wait) where
// its contract says so; none holds a lock across it.
class KeptCopy {
public:
    // --- reads the copy answers ------------------------------------------
    // Whether the count set holds answers getCardinality without asking
    // the host (BaseSet::keepsCount): a root set's once asked, until a
    // change report names the set; a subset's only while it holds the
    // contents that count came with. A count alone is no load: asked
    // again, it never answers older than the contents a walk would load.
    static bool answersCount(const BaseSet& set);
    // Whether the contents a subset holds answer its walks, ordinals and
    // membership tests without asking the host: once loaded (or emptied by
    // the session itself) until a change report names the set, or a read
    // by tuple loads them again (BaseSet::getElements). The first load asks
    // the host, whatever count the set holds.
    static bool answersContents(bool held) { return held; }
    // Whether a number beyond the label table the session loaded is one to
    // load the table again for (LabelElementSpace::tableNames): a number
    // another session's label may have taken since, unless a reload of the
    // table since the last change report did not bring a number this far
    // (unnamedFrom, the first such number) or the session numbered it
    // itself.
    static bool looksBeyondTable(ElNr n, ElNr unnamedFrom, bool numberedHere)
    {
        return !numberedHere && n < unnamedFrom;
    }
    // Whether the value a scalar, a scalar view or a view's count holds
    // answers a read without asking the host: held from the open, a read
    // or the session's own write, until a change report names the
    // identifier (documented: the first read of a scalar answers the value
    // its open read).
    static bool answersValue(bool held) { return held; }

    // Whether set holds the label, for contains(label): the root set's kept
    // table and the set's kept contents answer (a label the table lacks is
    // no member), without a load of the table for it: the answer holds
    // until a change report names the root set (documented: a label another
    // session added may be unknown to contains until the session asks what
    // changed). A subset's contents not loaded yet are loaded (the first
    // load asks the host). May flush, load and wait.
    static bool answersMembership(BaseSet& set, const char* label);

    // --- refusals: the host is asked first -------------------------------
    // Whether set holds n, for a read or a write that names the element:
    // the copy, and where it lacks a number the host gave, the copy loaded
    // again once (BaseSet::inSetOnHost) before the answer is no. A write
    // by label, a tuple's positions, an element value and a read by tuple
    // all come here, so that none is refused while the host holds the
    // element. May flush, load and wait.
    static bool holdsNamed(BaseSet& set, ElNr n);
    // The number of a label for a read or a write that names it (a label
    // the root set's table lacks: NoElementNr): the table the session
    // keeps, and where it lacks the label, the table loaded again (another
    // session may have added the label since; a table the lookup took but
    // asked for before it, at the open or a change report, is as old as that
    // request and does not count as that load), at most once for that label
    // until a change report names the root set: the answer is held, as a
    // membership test's answer is, so that a list naming labels the root
    // set does not hold costs one load for each, not one for every read.
    // May load and wait.
    static ElNr labelNumber(LabelElementSpace& space, const char* label);
    // Whether set holds the element of label (of value, for a set of
    // integers) that a write, a read or a filter names: labelNumber, then
    // holdsNamed. A label for a set of integers, or a value for a label
    // set, is the set's own contains' to refuse (code 4 straight to the
    // call-back, false). May flush, load and wait.
    static bool holdsLabel(BaseSet& set, const char* label);
    static bool holdsLabel(BaseSet& set, int value);

    // Before a list that replaces a set decides which of its labels the
    // root set holds (they go first, and the first call clears the set
    // only when they all fit it; LabelElementSpace::setLabels): the kept
    // table decides a list one call carries whole, and one whose labels it
    // shows all as members; a longer list that names another has the table
    // loaded again first, since another session may have added it, and a
    // clearing first call would drop the values over it. May load and wait.
    static void settleListMembers(LabelElementSpace& space, const std::vector<const char*>& labels, int perCall);

    // --- the two writes the copy decides ---------------------------------
    // An add of an element the session's copy of set already holds has
    // nothing to send: it is skipped, also when another session removed
    // the element since (documented; ask what changed first, or remove and
    // add). The root set's and subsets' checkInSetForWrite answer it.
    static bool addIsSkipped(BaseSet& set, ElNr n);
    // A scalar's or scalar view's write of the value the session last read
    // (known: the session holds the host's value, not one a failed write
    // left unknown) is not sent, so another session's write since stays
    // (documented).
    static bool scalarWriteIsSkipped(bool known, bool sameAsKept) { return known && sameAsKept; }
};

} // namespace duzo4rar

#endif
