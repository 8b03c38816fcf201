#ifndef E2E_SESSIONSRULEGENERATOR_H
#define E2E_SESSIONSRULEGENERATOR_H

#include "SessionsRuleModel.h"
#include "SessionsRuleStep.h"

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace E2e {

// Draws the steps of a generated two-session run from a seed, each for one
// of the actors: writers add labels (new ones, ones the root set holds, ones
// removed before), remove them, replace and empty subsets, write values,
// element values and scalars; readers walk sets, iterate values, read by
// tuple, hold elements and tuples and read them again, ask contains and
// cardinalities, read scalars and poll. Steps favour the labels the last
// writes brought or named, so that a reader meets a label another session
// added, removed and added again while it walks, iterates or holds it.
// Writers also write from the copies their sessions keep (without learning
// first what the others committed), spell labels in the other ASCII case,
// write whole arrays over domains the others change, add labels back and
// write them as element values at once, write through tuples they hold
// across the new labels' renumbering, and read through their own sessions.
// Readers also ask ordinals during walks and of held elements, read entries
// again by the tuples iterations hand out, join identifiers, iterate over
// filters, reset iterations midway, count identifiers, close all data and
// open again. Sets grow large enough for several calls and chunks now and
// then (a writer with small calls, a reader with small frames).
// Every text a step names is one its actor's encoding carries. Writer steps
// are drawn against the state the writers' steps so far make (they are
// left out at run time where another order made them mean nothing). Labels
// it makes up are named after the step ("n12"), so that a shortened replay
// names the same ones. Now and then a motif of a few steps drives one of the
// roads where a reader meets another session's change under it (motif()).
//
// Used by one thread.
class SessionsRuleGenerator {
public:
    // initial and rootOrders: the project as the host first holds it
    // (SessionsRuleModel's).
    // off: roads not to draw, by name (motifs(), while faults they find are
    // open): "stale" (writes from kept copies), "array" (whole arrays),
    // "addwrite" (element values of labels added back), "bytuple" (reads by
    // an iteration's tuple, joins), "walkordinals", "heldordinals" (a held
    // element's ordinal asked before or without its label), "fresh" (a
    // first count or load of a set the session met nowhere before held to
    // the host's now; the reader's check too).
    SessionsRuleGenerator(uint64_t seed, const std::vector<SessionsRuleActor>& actors,
                          const SessionsRuleModel::State& initial,
                          const std::map<std::string, std::vector<std::string> >& rootOrders,
                          const std::set<std::string>& off = std::set<std::string>());
    // The names the environment switches off (VARNU_SESSIONS_RULE_OFF, comma
    // separated).
    static std::set<std::string> switchedOff();

    std::vector<SessionsRuleStep> draw(int count);

private:
    typedef SessionsRuleModel::State State;

    bool chance(double p);
    int uniform(int low, int high);
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<size_t>(uniform(0, static_cast<int>(from.size()) - 1))];
    }
    // Of the texts, those the encoding carries.
    static std::vector<std::string> carried(const std::vector<std::string>& texts, const std::string& encoding);

    // Adds a writer's step to steps, and its commit to the state, unless
    // the state makes it mean nothing (false then).
    bool commit(SessionsRuleStep step, std::vector<SessionsRuleStep>& steps);
    // Adds a reader's step to steps, noting the slot it fills.
    void read(SessionsRuleStep step, std::vector<SessionsRuleStep>& steps);
    // A few steps of writer and reader on a road where a reader meets what
    // another session changed under it: a root set's walk across a removal
    // and a table load, a value iteration across the removal (and return)
    // of a label its block names, a root set walked first after a look-up,
    // a held element whose label leaves and comes back, element values whose
    // label leaves their range, labels and texts the reader's encoding
    // cannot carry, a subset emptied or replaced under the reader's kept
    // contents, a subset that shrinks and grows back while it is loaded.
    void motif(int writer, int reader, std::vector<SessionsRuleStep>& steps);
    // The motifs that meet writers' and readers' newer roads (the second
    // half of motif()'s choices).
    void newerMotif(int choice, int writer, int reader, std::vector<SessionsRuleStep>& steps);
    // The other case where the label has ASCII letters and the chance says.
    bool casedChance(const std::vector<std::string>& labels);
    bool drawn(const std::string& road) const { return !m_off.count(road); }
    bool drawWriter(int index, const SessionsRuleActor& actor, SessionsRuleStep& step);
    bool drawReader(int index, const SessionsRuleActor& actor, SessionsRuleStep& step);

    // A label of set, mostly one a recent step brought or named; "" when
    // set holds none the encoding carries.
    std::string member(const std::string& set, const std::string& encoding);
    // A label set lacks: one its root set lost before, one the root holds
    // (subsets), or a new one; "" when none the encoding carries.
    std::string outsider(const std::string& set, const std::string& encoding, int index);
    // A label its root set lost before (to be added back); "" when none.
    std::string removed(const std::string& set, const std::string& encoding);
    // A label set held or may hold: a member or an outsider.
    std::string anyLabel(const std::string& set, const std::string& encoding, int index);
    // A key of members of the identifier's domains (outsiders rarely when
    // strange); false when a domain has none.
    bool key(const std::string& identifier, const std::string& encoding, int index, bool strange,
             SessionsRuleStep::Key& key);
    // A value of the identifier's or scalar's kind; false when none fits.
    bool value(const std::string& name, const std::string& encoding, int index, std::string& value);
    void noteRecent(const std::string& set, const std::string& label);

    std::mt19937_64 m_random;
    std::vector<SessionsRuleActor> m_actors;
    State m_state;
    // The order of each root set's labels (the model's, for its ordered()).
    SessionsRuleModel m_order;
    // Per root set (or SubInt): every label it ever held.
    std::map<std::string, std::set<std::string> > m_ever;
    // Labels recent steps brought or named, newest last: "<root>|<label>".
    std::deque<std::string> m_recent;
    // Per reader: the slots its walks, iterations and holds occupy.
    std::map<int, std::set<int> > m_walks;
    std::map<int, std::set<int> > m_iterations;
    std::map<int, std::set<int> > m_held;
    // Per reader: its iterations' slots by identifier.
    std::map<int, std::map<int, std::string> > m_iterated;
    // Per writer: the tuples it holds by slot, (identifier, key).
    std::map<int, std::map<int, std::pair<std::string, SessionsRuleStep::Key> > > m_tuples;
    // Per writer: the views it holds by slot, (identifier, label).
    std::map<int, std::map<int, std::pair<std::string, std::string> > > m_views;
    std::set<std::string> m_off;
};

} // namespace E2e

#endif
