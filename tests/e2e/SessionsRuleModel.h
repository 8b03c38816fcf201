#ifndef E2E_SESSIONSRULEMODEL_H
#define E2E_SESSIONSRULEMODEL_H

#include "HostSnapshot.h"
#include "SessionsRuleStep.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace E2e {

// The committed states of a generated two-session run: the demo project as
// the host held it after each writer's commit landed (state k: after k
// commits; state 0: as the host loads the project), each with the times its
// commit began and ended, so that a reader's answer can be held against the
// states that may have been the host's while it read.
//
// A state changes as the host's rules say: a label added to a set is added
// to the sets it lies in; a label removed from a set leaves the sets below
// it, takes with it every entry of an identifier whose domain lies in the
// set and holds the label there, and every element value that held it
// (entries of element identifiers whose range lies in the set, element
// scalars, which become empty); a value equal to its kind's default is no
// entry. A label the host numbered keeps its number for good, so every
// label has one place in its root set's order (a set's elements walk in
// that order), new labels after the older ones.
//
// Written by the writer that commits, while it holds the run's commit lock;
// read once the run's actors are done. Not guarded itself.
class SessionsRuleModel {
public:
    typedef HostSnapshot State;
    typedef SessionsRuleStep::Key Key;

    struct Commit {
        State state;
        int64_t beginNs = 0; // before the writer's operation
        int64_t endNs = 0; // after its updateData(0) returned
        size_t step = 0; // the step that made it
        // The sets, identifiers and scalars whose content it changed.
        std::set<std::string> touched;
        // The object the operation wrote: the host may count it changed
        // though its content stayed.
        std::string wrote;
        // Every entry of the write was refused (at the call, or by the
        // host): the host holds the data, and their version, as they were,
        // and another session's iterator stays in date.
        bool refusedWhole = false;
        int actor = -1; // the writer whose step made it
        // A list written in several calls (setLabels, appendLabels) goes
        // to the host as inserts and then deletes: while it runs, a reader
        // may see the states between. Each passage is one road the list
        // may take from the state before to this one (its moves on set,
        // applied in order); a state is shown where a move is marked.
        struct Move {
            bool add = true;
            std::string label;
            bool shown = true;
        };
        std::string set;
        std::vector<std::vector<Move> > passages;
    };

    // initial: the project as the host loads it; rootOrders: each label root
    // set's labels in the order of their numbers.
    SessionsRuleModel(const State& initial, const std::map<std::string, std::vector<std::string> >& rootOrders);

    typedef SessionsRuleStep::Entry Entry;

    // Whether a writer's step does what it says on state: an add, remove or
    // list that changes something, a write of at least one entry.
    static bool applicable(const State& state, const SessionsRuleStep& step);
    // The entries of the step the host refuses on state: a label of the
    // tuple its domain set lacks, an element value its range lacks. The
    // rest of the step lands.
    // A whole array of element values naming a value its range lacks is
    // refused whole where the session looked the value up and found it
    // nowhere: the values of refusing (null: every value the range lacks);
    // the entries of another such value go, and the host refuses each (the
    // session's copy held the value).
    static size_t refusals(const State& state, const SessionsRuleStep& step,
                           const std::set<std::string>* refusing = nullptr);
    // Whether the entry of identifier lands on state.
    static bool lands(const State& state, const std::string& identifier, const Entry& entry);
    // state after the step (applicable on it): what lands.
    static State applied(const State& state, const SessionsRuleStep& step,
                         const std::set<std::string>* refusing = nullptr);
    // Labels the step may bring into a label root set, in the order the
    // host numbers them.
    static std::vector<std::pair<std::string, std::string> > newLabels(const SessionsRuleStep& step);

    const State& current() const { return m_commits.back().state; }
    size_t commits() const { return m_commits.size() - 1; }
    const Commit& commit(size_t k) const { return m_commits[k]; }
    // A commit of step, which wrote the object wrote (the host may count it
    // changed though its content stayed).
    // made: the step, whose list writes may pass through states between.
    // refusedWhole: every entry the step wrote was refused.
    void commit(const State& next, int64_t beginNs, int64_t endNs, size_t step, const std::string& wrote,
                const SessionsRuleStep* made = nullptr, bool refusedWhole = false);
    // Whether test answers yes for a state from..to: the committed states,
    // and those a list of a commit after from up to to passed through
    // while it went to the host.
    bool some(size_t from, size_t to, const std::function<bool(const State&)>& test) const;
    // A new label of a root set gets the next place in its order (once).
    void numbered(const std::string& root, const std::string& label);
    // Each label root set's labels in the order of their numbers.
    const std::map<std::string, std::vector<std::string> >& numberedLabels() const { return m_orders; }

    // The state surely in force at ns: the commits that ended by then.
    size_t landedBy(int64_t ns) const;
    // The last state that may have been in force by ns: the commits begun.
    size_t begunBy(int64_t ns) const;
    // Whether a commit after state from, up to state to, changed name's
    // content (or, with written, wrote it).
    bool touched(const std::string& name, size_t from, size_t to, bool written = false) const;

    // The set's elements in state, in walking order.
    std::vector<std::string> ordered(const State& state, const std::string& set) const;
    // The entries a whole-array write of identifier lays over the domain
    // shown (each free position's labels in order; fixed: position 0's
    // label, or "" for none): the k-th tuple of the array's order
    // (row-major, or column-major with cmo) takes the k-th value counted
    // from base; the values as arrayValue gives them.
    // An element identifier's values are the labels of rangeLabels in turn
    // (and now and then the empty element; all empty without labels).
    static std::vector<Entry> wholeArray(const std::string& identifier, const std::string& fixed,
                                         const std::vector<std::vector<std::string> >& domains, int base, bool cmo,
                                         const std::vector<std::string>& rangeLabels = std::vector<std::string>());
    // Whether a whole array of element values is refused whole on state: a
    // value its range lacks (looked for before anything is sent), of
    // refusing where given.
    static bool arrayRefusedWhole(const State& state, const SessionsRuleStep& step,
                                  const std::set<std::string>* refusing = nullptr);
    // The label's place in its root set's order (an integer's value for an
    // integer set).
    long place(const std::string& set, const std::string& label) const;
    // The identifier's entries in state in the host's order (by the places
    // of their labels, position 0 first); those whose position 0 holds
    // fixed where fixed is set.
    std::vector<Entry> orderedEntries(const State& state, const std::string& identifier,
                                      const std::string& fixed = "") const;
    // The label's 1-based ordinal in the set in state; -1 when the set lacks
    // it.
    int ordinal(const State& state, const std::string& set, const std::string& label) const;
    // A set's elements, an identifier's entries or a scalar's value as one
    // text, for comparing states.
    static std::string content(const State& state, const std::string& name);
    // An identifier's value at key: its entry, or its kind's default.
    static std::string valueAt(const State& state, const std::string& identifier, const Key& key);

private:
    // The roads a list step may take from before to its commit.
    std::vector<std::vector<Commit::Move> > passages(const State& before, const SessionsRuleStep& step) const;

    std::vector<Commit> m_commits;
    std::map<std::string, std::vector<std::string> > m_orders; // root -> labels by number
    std::map<std::string, std::map<std::string, size_t> > m_places;
};

} // namespace E2e

#endif
