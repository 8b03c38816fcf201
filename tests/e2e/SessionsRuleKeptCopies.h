#ifndef E2E_SESSIONSRULEKEPTCOPIES_H
#define E2E_SESSIONSRULEKEPTCOPIES_H

#include "SessionsRuleModel.h"
#include "SessionsRuleStep.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace E2e {

// What a writer's session of a generated two-session run keeps of the host,
// as far as the committed states tell: for each copy (a set's contents, a
// root set's label table "space:<root>", a scalar's value) the states it
// may date from, and the labels the session may hold as missing. A writer
// holds the run's commit lock through every step of its own, so each load
// and change query of its session meets one committed state (k: after k
// commits).
//
// The session's copies change as the library's rules say (docs/kept-copy.md):
// a copy the session holds no longer is loaded, at the state of the moment,
// by the next read that needs it; a change query drops every copy whose
// object a commit since changed (the host reports a content change for
// sure, and may report a write that changed nothing); a label looked up by
// a read or a write that the root set lacks on the host is held missing
// until a change query after a change of the root set. Where a step may or
// may not have loaded a copy, or may or may not have run a change query,
// both are kept: the candidates only grow, so that a prediction made on
// all of them holds whatever the session did.
//
// Used by the writer's thread, under the run's commit lock.
class SessionsRuleKeptCopies {
public:
    // No copy: the next read that needs it loads the host's state then.
    static constexpr long kNone = -1;

    explicit SessionsRuleKeptCopies(const SessionsRuleModel& model) : m_model(model) {}

    // The states name's copy may date from (kNone among them: none held).
    std::set<long> of(const std::string& name) const;
    // The states name's copy may date from once a read at state k loaded
    // it where none was held: a subset's contents and a scalar's value are
    // asked for and awaited (k); a label table was asked for when the
    // session opened its space or a change query dropped it, and is taken
    // when a read needs it (any state from the request to k).
    std::set<long> loaded(const std::string& name, long k) const;
    // The copies step's operation may load, or load again where a lookup
    // misses (its sets, the label tables of their root sets, its scalars;
    // for a step naming a slot, slotTarget is what the slot holds), and of
    // those the ones it surely loads where none is held (a walk, a
    // membership test).
    static std::set<std::string> named(const SessionsRuleStep& step, const std::string& slotTarget = "");
    static std::set<std::string> surelyLoaded(const SessionsRuleStep& step);
    // The labels step looks up by label, each with its root set: the
    // labels a read or a write may hold missing.
    static std::vector<std::pair<std::string, std::string> > lookedUp(const SessionsRuleStep& step);

    // A reader's step (or a writer's, before its own write) at state k:
    // loads, and labels held missing where state k's root set lacks them.
    void read(const SessionsRuleStep& step, const std::string& slotTarget, long k);
    // A writer's step that made state after (its own commit) from before;
    // sent: it surely sent a write (its updateData then asked what
    // changed), else it surely sent nothing.
    void wrote(const SessionsRuleStep& step, long before, long after, bool sent);
    // A change query at state q.
    void query(long q);
    // The application closed name, or all data: the copies may be gone.
    void mayDrop(const std::string& name);
    void mayDropAll();
    // Either this or other: every candidate of both.
    void unite(const SessionsRuleKeptCopies& other);
    // Whether the session may hold label missing in root.
    bool mayHoldMissing(const std::string& root, const std::string& label) const;

private:
    // A change query at q on one copy's candidates.
    std::set<long> queried(const std::string& name, const std::set<long>& candidates, long q) const;

    const SessionsRuleModel& m_model;
    std::map<std::string, std::set<long> > m_copies;
    // Label tables: the state when the table taken next was asked for.
    std::map<std::string, long> m_requested;
    // "<root>|<label>" to the last state a lookup may have held it missing.
    std::map<std::string, long> m_missing;
};

} // namespace E2e

#endif
