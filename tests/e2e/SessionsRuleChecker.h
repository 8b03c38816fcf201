#ifndef E2E_SESSIONSRULECHECKER_H
#define E2E_SESSIONSRULECHECKER_H

#include "SessionsRuleModel.h"
#include "SessionsRuleObservation.h"

#include <map>
#include <string>
#include <vector>

namespace E2e {

// Holds what readers were told against the committed states of a run:
// every answer must be one a state admits that may have been the host's
// while the reader read (from the state its kept copies may date from, the
// start of its last poll, to the last commit begun before the read ended;
// reads the host answers now, value iterations and values by tuple, from
// the state surely landed when they began):
// - a walk gives one state's elements in their order, whole, or a prefix
//   of them when it is refused as out of date (after a poll, or while
//   commits landed) or cut short; it never reads on after a poll listed its
//   set;
// - a value iteration gives one state's entries, each once, or some of
//   them when refused as out of date after a commit that touched the
//   identifier or cut short;
// - no label is empty, a held element or tuple keeps its labels (also where
//   another session removed them) and an element's ordinal is that of a
//   state (-1 where the set lacks it);
// - a value read by tuple, contains, a cardinality and a scalar are a
//   state's; a failure names a label a state's set lacked; a writer's tuple
//   whose label its own session removed from the root set reads nothing
//   (code 4 "Invalid tuple.");
// - a poll lists every identifier the reader held that a commit changed
//   between the poll before and this one;
// - what an 8-bit session cannot carry fails alone, with code 5, where a
//   state holds it;
// - no other message.
// Used by one thread, after the run.
class SessionsRuleChecker {
public:
    struct Problem {
        bool found = false;
        std::string category; // the rule broken, for "fails the same way"
        std::string text;
        size_t step = 0; // the last step of the observation
        std::string kind; // the observation's kind
    };

    explicit SessionsRuleChecker(const SessionsRuleModel& model) : m_model(model) {}

    // The first problem by step, of all observations.
    Problem check(const std::vector<SessionsRuleObservation>& observations) const;

private:
    // The first state the observation's answer may be of: where its
    // session's kept copies may date from, or, for a first count or load
    // of a set the session met nowhere before, the state landed when it
    // began.
    size_t floorOf(const SessionsRuleObservation& o) const;
    // "" or the first kept answer that changed between two updateData calls
    // of its session (observations by step); step and kind set to its.
    std::string checkKept(const std::vector<SessionsRuleObservation>& observations, size_t& step,
                          std::string& kind) const;
    // "" or what is wrong; category set to the rule.
    std::string checkOne(const SessionsRuleObservation& o, std::string& category) const;
    std::string checkMessages(const SessionsRuleObservation& o, size_t floor, size_t low, size_t high,
                              std::string& category) const;
    // The states from..to, one line each where the answer's part differs.
    std::string statesText(const SessionsRuleObservation& o, size_t from, size_t to) const;
    // Whether o's session may hold label missing from root when o began: an
    // earlier read of its session refused the label as no member of the
    // root set (the host's then state lacking it), and no poll of the
    // session since surely asked what changed after the root set changed.
    bool heldMissing(const SessionsRuleObservation& o, const std::string& root, const std::string& label) const;
    // Whether a refusal of o as no member of the root set may be one its
    // session holds (heldMissing of a label o names).
    bool refusedAsHeld(const SessionsRuleObservation& o) const;

    const SessionsRuleModel& m_model;
    // Every observation of the run (during check()).
    mutable const std::vector<SessionsRuleObservation>* m_all = nullptr;
};

} // namespace E2e

#endif
