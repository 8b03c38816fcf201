#ifndef E2E_SESSIONSRULEOBSERVATION_H
#define E2E_SESSIONSRULEOBSERVATION_H

#include "SessionsRuleStep.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace E2e {

// What a reader was told by one read of a generated two-session run, with
// the times around it on the monotonic clock (the same in every process of
// the machine), so that the run's committed states can say afterwards
// whether some state the host may have held then admits it. A walk or an
// iteration is one observation across the steps that read it, until it ends
// or is refused. A plain value; serialized() gives one line that parse()
// reads back (a reader process hands its observations over so).
struct SessionsRuleObservation {
    enum Kind {
        Walk, // labels: the elements in the order walked; list: their ordinals where asked
        // entries: tuple and value, in the order read (over a filter, the
        // fixed label first); list, where asked: "<tupleValid 0|1> <the value
        // read again by the iteration's tuple>" for each
        Iteration,
        TupleRead, // value (the identifier's at key)
        Hold, // flag: the element or tuple holds what it was set to
        HeldElement, // value: its label; number: its ordinal; flag: contains (asked says which)
        HeldTuple, // labels: its positions' labels; value: the identifier's value there
        Contains, // flag
        Cardinality, // number (of a set, an identifier or a scalar)
        Scalar, // value
        Poll // labels: what updateData(changed) listed; list: held since the poll before
    };
    enum End {
        Open, // the reader's steps ended within it: what it read is a prefix
        Complete, // next() answered false: it is whole
        Refused // next() failed "out of date": what it read is a prefix
    };
    // Stands for a label or text the reader's session could not give (its
    // read failed; messages says how).
    static const std::string kUnreadable;

    Kind kind = Poll;
    int actor = 0;
    std::string encoding; // of the reader's session
    size_t step = 0; // the step that began it
    size_t lastStep = 0; // the last step that added to it
    std::string target; // the set, identifier or scalar read
    std::string label; // Contains, Hold, HeldElement: the label asked for
    SessionsRuleStep::Key key; // TupleRead, HeldTuple: the tuple asked for
    std::vector<std::string> labels;
    std::vector<std::string> list;
    std::vector<SessionsRuleStep::Entry> entries;
    std::string value;
    long number = 0;
    bool flag = false;
    End end = Open;
    // Times (ns of the monotonic clock): floorNs, where the reader's kept
    // copies may date from (the start of its last poll, or of its session);
    // startNs, the start of the read (of the walk's or iteration's first
    // step, or of its last reset); endNs, the end of its last step; for a
    // poll, floorNs is the end of the poll before.
    int64_t floorNs = 0;
    int64_t startNs = 0;
    int64_t endNs = 0;
    // Walks and iterations: a poll while it ran listed its target, and it
    // read on after; reportNs, when the first such poll began.
    bool readAfterReport = false;
    int64_t reportNs = 0;
    // Iterations: the end of the step that made or last reset the iterator
    // (its data are of a version no later than that).
    int64_t createdNs = 0;
    // Walks: polls while it ran.
    int pollsDuring = 0;
    // Cardinalities and walks: nothing the session kept answered it (the
    // first read of the object since it was opened or a poll listed it).
    bool fresh = false;
    // The updateData calls and closeAllData of the session before it: the
    // answers the session keeps stay as they are while it stays the same.
    int epoch = 0;
    // HeldElement: 1 the label, 2 the ordinal, 4 contains were asked.
    int asked = 7;
    // The actor is a writer (reading through its own session).
    bool writer = false;
    // HeldElement, HeldTuple: the hold's setter succeeded. TupleRead (a
    // writer's read through the tuple it holds): false where its session
    // removed a label of the tuple from its root set since it set it.
    // Cardinality: false where the session may or may not hold the
    // contents a subset's count came with (its answer is then no kept one).
    bool holds = true;
    // Messages as "<code> <text>".
    std::vector<std::string> messages;

    std::string serialized() const;
    static bool parse(const std::string& line, SessionsRuleObservation& observation);
    // What it was: "r1 (ISO-8859-1), steps 4 to 9: walk of T0, complete: 'one' 'two'".
    // Iteration and walk lists are cut after limit entries.
    std::string describe() const;
    // The kind as a word, for "fails the same way".
    std::string kindName() const;
};

// The time now on the monotonic clock, in ns.
int64_t monotonicNs();

} // namespace E2e

#endif
