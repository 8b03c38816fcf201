#include "SessionsRuleChecker.h"

#include "DemoSchema.h"
#include "FlushRuleStep.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <strings.h>

namespace E2e {

namespace {

typedef SessionsRuleObservation Observation;
typedef SessionsRuleModel::State State;
const std::string& kUnreadable = SessionsRuleObservation::kUnreadable;

bool holds(const State& state, const std::string& set, const std::string& label)
{
    const auto s = state.sets.find(set);
    return s != state.sets.end() && s->second.count(label);
}

// A text the reader gave matches the state's: the same, or unreadable
// where the reader's encoding cannot carry the state's.
bool matches(const std::string& observed, const std::string& expected, const std::string& encoding)
{
    return observed == expected || (observed == kUnreadable && !EncodedText::carries(encoding, expected));
}

bool keyMatches(const SessionsRuleStep::Key& observed, const SessionsRuleStep::Key& expected,
                const std::string& encoding)
{
    if (observed.size() != expected.size())
        return false;
    for (size_t p = 0; p < observed.size(); ++p) {
        if (!matches(observed[p], expected[p], encoding))
            return false;
    }
    return true;
}

// A message as the reader kept it: "[<call>: ]<code> <text>".
struct Message {
    std::string call;
    int code = 0;
    std::string text;
};

Message parsed(const std::string& kept)
{
    Message m;
    std::string rest = kept;
    for (const char* call : {"getLabel: ", "getOrdinal: ", "contains: ", "byTuple: ", "tupleValid: ", "closeAllData: "}) {
        if (rest.compare(0, std::string(call).size(), call) == 0) {
            m.call = std::string(call).substr(0, std::string(call).size() - 2);
            rest = rest.substr(std::string(call).size());
        }
    }
    m.code = std::atoi(rest.c_str());
    const size_t blank = rest.find(' ');
    m.text = blank == std::string::npos ? "" : rest.substr(blank + 1);
    return m;
}

std::string labelsText(const std::vector<std::string>& labels)
{
    std::string text;
    for (size_t i = 0; i < labels.size() && i < 40; ++i)
        text += " " + (labels[i] == kUnreadable ? std::string("(unreadable)") : FlushRuleStep::shownLabel(labels[i]));
    if (labels.size() > 40)
        text += " ... (" + std::to_string(labels.size()) + " elements)";
    return text.empty() ? " (none)" : text;
}

// A set's elements, an identifier's entries, a scalar's 0 or 1.
long cardinality(const State& s, const std::string& name)
{
    if (DemoSchema::isSet(name))
        return static_cast<long>(s.sets.at(name).size());
    if (DemoSchema::isIdentifier(name))
        return s.entries.count(name) ? static_cast<long>(s.entries.at(name).size()) : 0;
    return s.scalars.at(name) == DemoSchema::defaultText(DemoSchema::scalar(name).kind) ? 0 : 1;
}

const char* const kNotInRoot = "does not exist in the root set";

// The labels an observation looks up by label, each with its root set: a
// tuple's (its key over the identifier's domains), an element's, a
// filter's.
std::vector<std::pair<std::string, std::string> > lookedUp(const Observation& o)
{
    std::vector<std::pair<std::string, std::string> > labels;
    const auto note = [&labels](const std::string& set, const std::string& label) {
        const std::string root = DemoSchema::rootOf(set);
        if (root != "Integers" && !label.empty() && label != kUnreadable)
            labels.push_back(std::make_pair(root, label));
    };
    if (DemoSchema::isIdentifier(o.target)) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(o.target);
        for (size_t p = 0; p < o.key.size() && p < shape.domains.size(); ++p)
            note(shape.domains[p], o.key[p]);
        if (o.kind == Observation::Iteration)
            note(shape.domains[0], o.label);
    } else if (DemoSchema::isSet(o.target)) {
        note(o.target, o.label);
    }
    return labels;
}

bool refusedNotInRoot(const Observation& o)
{
    return std::any_of(o.messages.begin(), o.messages.end(),
                       [](const std::string& m) { return m.find(kNotInRoot) != std::string::npos; });
}

} // namespace

bool SessionsRuleChecker::heldMissing(const Observation& o, const std::string& root, const std::string& label) const
{
    if (!m_all)
        return false;
    for (const Observation& e : *m_all) {
        if (&e == &o || e.actor != o.actor || e.endNs > o.startNs || !refusedNotInRoot(e))
            continue;
        const std::vector<std::pair<std::string, std::string> > named = lookedUp(e);
        if (std::find(named.begin(), named.end(), std::make_pair(root, label)) == named.end())
            continue;
        // The host's table lacked it when e looked it up.
        if (!m_model.some(m_model.landedBy(e.startNs), m_model.begunBy(e.endNs),
                          [&](const State& s) { return !holds(s, root, label); }))
            continue;
        // A poll since, after a change of the root set, surely cleared it.
        bool cleared = false;
        for (const Observation& p : *m_all) {
            if (p.kind != Observation::Poll || p.actor != o.actor || !p.messages.empty() || p.startNs < e.endNs ||
                p.startNs > o.startNs)
                continue;
            for (size_t k = 1; k <= m_model.commits() && !cleared; ++k) {
                const SessionsRuleModel::Commit& c = m_model.commit(k);
                cleared = c.beginNs >= e.startNs && c.endNs <= p.startNs && m_model.touched(root, k - 1, k);
            }
            if (cleared)
                break;
        }
        if (!cleared)
            return true;
    }
    return false;
}

bool SessionsRuleChecker::refusedAsHeld(const Observation& o) const
{
    for (const auto& label : lookedUp(o)) {
        if (heldMissing(o, label.first, label.second))
            return true;
    }
    return false;
}

size_t SessionsRuleChecker::floorOf(const SessionsRuleObservation& o) const
{
    // A first count or load answers the host's now: nothing the session
    // kept answers it.
    return m_model.landedBy(o.fresh ? o.startNs : o.floorNs);
}

std::string SessionsRuleChecker::checkKept(const std::vector<SessionsRuleObservation>& observations,
                                           size_t& step, std::string& kind) const
{
    // Between two of its session's updateData calls, what a reader's kept
    // copies answered stays as it was: a scalar's value, a cardinality (but
    // a root set's, which a label table loaded for a number met elsewhere
    // may bring up to date, a subset's while the session holds none of its
    // contents, which the host answers every time, and a subset's after a
    // read that may have loaded its contents again), a membership test (but
    // after a read that may have loaded the set's contents or its root
    // set's label table again).
    std::map<std::string, const Observation*> first;
    Observation counted;
    counted.kind = Observation::Cardinality;
    Observation tested;
    tested.kind = Observation::Contains;
    // "<actor>|<epoch>|<set>": the sets each session tested since its last
    // updateData.
    std::set<std::string> testedSets;
    const auto prefix = [](const Observation& o) {
        return std::to_string(o.actor) + "|" + std::to_string(o.epoch) + "|";
    };
    // The root sets whose label tables, and the sets whose contents, a read
    // may load: the sets it names, the domains and range of an identifier
    // it reads, the range of a scalar.
    const auto loadedBy = [](const Observation& o) {
        std::set<std::string> sets;
        if (DemoSchema::isIdentifier(o.target)) {
            const DemoSchema::Identifier& shape = DemoSchema::identifier(o.target);
            sets.insert(shape.domains.begin(), shape.domains.end());
            if (!shape.range.empty())
                sets.insert(shape.range);
        } else if (DemoSchema::isSet(o.target)) {
            sets.insert(o.target);
        } else if (!o.target.empty() && !DemoSchema::scalar(o.target).range.empty()) {
            sets.insert(DemoSchema::scalar(o.target).range);
        }
        return sets;
    };
    for (const Observation& o : observations) {
        // A read by tuple, or an element's or a tuple's setter, loads a
        // domain set's contents again (and their count) where the copy
        // lacks the element, and a walk or a membership test loads contents
        // a count alone did not: the set's count may then answer that load.
        if (o.kind == Observation::TupleRead || o.kind == Observation::HeldTuple || o.kind == Observation::Hold ||
            o.kind == Observation::HeldElement || o.kind == Observation::Iteration || o.kind == Observation::Walk ||
            o.kind == Observation::Contains) {
            std::vector<std::string> sets;
            if (DemoSchema::isIdentifier(o.target))
                sets = DemoSchema::identifier(o.target).domains;
            else if (DemoSchema::isSet(o.target))
                sets.push_back(o.target);
            for (const std::string& set : sets)
                first.erase(prefix(o) + counted.kindName() + "|" + set);
        }
        // Any read but a count may load a label table again (a number
        // beyond it) or a subset's contents: the membership tests of those
        // root sets answer anew. A membership test of a set the session
        // tested since the last updateData loads nothing more: its
        // contents, and the table they brought, are held by then.
        const bool testedBefore = o.kind == Observation::Contains && testedSets.count(prefix(o) + o.target);
        if (o.kind != Observation::Cardinality && o.kind != Observation::Poll && !testedBefore) {
            std::set<std::string> roots;
            for (const std::string& set : loadedBy(o))
                roots.insert(DemoSchema::rootOf(set));
            const std::string from = prefix(o) + tested.kindName() + "|";
            for (auto at = first.lower_bound(from); at != first.end() && at->first.compare(0, from.size(), from) == 0;) {
                if (roots.count(DemoSchema::rootOf(at->second->target)))
                    at = first.erase(at);
                else
                    ++at;
            }
        }
        if (o.kind == Observation::Contains)
            testedSets.insert(prefix(o) + o.target);
        std::string answer;
        std::string key;
        if (o.kind == Observation::Scalar && o.value != kUnreadable && o.messages.empty()) {
            answer = o.value;
        } else if (o.kind == Observation::Cardinality && o.messages.empty() && o.holds &&
                   !(DemoSchema::isSet(o.target) && DemoSchema::set(o.target).parent.empty()) &&
                   !(o.fresh && DemoSchema::isSet(o.target))) {
            answer = std::to_string(o.number);
        } else if (o.kind == Observation::Contains && o.messages.empty() && testedBefore) {
            // (The first test of a set may answer before its own load.)
            answer = o.flag ? "true" : "false";
            key = prefix(o) + o.kindName() + "|" + o.target + "|" + o.label;
        } else {
            continue;
        }
        if (key.empty())
            key = prefix(o) + o.kindName() + "|" + o.target;
        const auto at = first.find(key);
        if (at == first.end()) {
            first[key] = &o;
            continue;
        }
        const Observation& before = *at->second;
        const std::string earlier = before.kind == Observation::Scalar    ? before.value
                                    : before.kind == Observation::Contains ? (before.flag ? "true" : "false")
                                                                          : std::to_string(before.number);
        if (earlier != answer) {
            step = o.lastStep;
            kind = o.kindName();
            return before.describe() + "\n      then " + o.describe() +
                   "\n      the session's kept answer changed with no updateData between them";
        }
    }
    return "";
}

SessionsRuleChecker::Problem SessionsRuleChecker::check(const std::vector<SessionsRuleObservation>& observations) const
{
    m_all = &observations;
    std::vector<size_t> order(observations.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return observations[a].lastStep < observations[b].lastStep; });
    for (size_t i : order) {
        const Observation& o = observations[i];
        std::string category;
        const std::string text = checkOne(o, category);
        if (text.empty())
            continue;
        Problem problem;
        problem.found = true;
        problem.category = category;
        problem.step = o.lastStep;
        problem.kind = o.kindName();
        const size_t floor = floorOf(o);
        const size_t low = m_model.landedBy(o.startNs);
        const size_t high = m_model.begunBy(o.endNs);
        problem.text = o.describe() + "\n      " + text + statesText(o, o.kind == Observation::Iteration ||
                                                                           o.kind == Observation::TupleRead ||
                                                                           o.kind == Observation::HeldTuple
                                                                       ? low
                                                                       : floor,
                                                                   high);
        return problem;
    }
    std::vector<SessionsRuleObservation> byStep;
    for (size_t i : order)
        byStep.push_back(observations[i]);
    Problem kept;
    kept.text = checkKept(byStep, kept.step, kept.kind);
    if (!kept.text.empty()) {
        kept.found = true;
        kept.category = "a kept answer changed between polls";
    }
    return kept;
}

std::string SessionsRuleChecker::checkMessages(const Observation& o, size_t floor, size_t low, size_t high,
                                               std::string& category) const
{
    const bool eightBit = o.encoding != "UTF-8";
    // Whether some state from..to answers yes.
    const auto some = [&](size_t from, size_t to, const std::function<bool(const State&)>& test) {
        return m_model.some(from, to, test);
    };
    const auto uncarried = [&](const std::string& text) { return !EncodedText::carries(o.encoding, text); };
    const auto keyLacking = [&](const State& s, const std::string& identifier, const SessionsRuleStep::Key& key) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        for (size_t p = 0; p < key.size() && p < shape.domains.size(); ++p) {
            if (!holds(s, shape.domains[p], key[p]))
                return true;
        }
        return false;
    };
    const auto valueUncarried = [&](const State& s, const std::string& identifier, const SessionsRuleStep::Key& key) {
        return uncarried(SessionsRuleModel::valueAt(s, identifier, key));
    };
    // Some state holds a value at the observation's key the reader's
    // encoding cannot carry.
    const auto valueUncarriedIn = [&](size_t from, size_t to) {
        return eightBit && some(from, to, [&](const State& s) { return valueUncarried(s, o.target, o.key); });
    };
    // A read by label or tuple, or a setter, is refused only where the
    // host's state at the call lacked the label (the session looks again
    // where its copies lack it), or where the session holds the label as
    // missing from an earlier such refusal. A writer's session is held to
    // any state since its last poll: its own writes' refusals hold labels
    // missing too, and no observation shows them.
    const auto keyLackedAt = [&](size_t from, size_t to) {
        return some(from, to, [&](const State& s) {
            return o.key.empty() ? !holds(s, o.target, o.label) : keyLacking(s, o.target, o.key);
        });
    };
    for (const std::string& kept : o.messages) {
        const Message m = parsed(kept);
        const bool outOfDate = m.code == 5 && m.text.find("Iterator out of date.") != std::string::npos;
        const bool refusedHere = keyLackedAt(low, high) || (o.writer && keyLackedAt(floor, high)) ||
                                 (m.text.find(kNotInRoot) != std::string::npos && refusedAsHeld(o));
        bool allowed = false;
        switch (o.kind) {
        case Observation::Walk: {
            const std::string root = DemoSchema::rootOf(o.target);
            // Out of date only when something changed since the session
            // last asked what changed: a change query names the set for a
            // change before the walk's first load as well.
            const size_t asked = m_model.landedBy(o.floorNs);
            if (outOfDate)
                allowed = m_model.touched(o.target, asked, high, true) || m_model.touched(root, asked, high, true);
            else if (m.code == 5 && eightBit)
                allowed = some(floor, high, [&](const State& s) {
                    const auto& members = s.sets.at(o.target);
                    return std::any_of(members.begin(), members.end(), uncarried);
                });
            break;
        }
        case Observation::Iteration: {
            if (m.call == "byTuple") {
                // A read again by the iteration's tuple fails only where
                // the host lacks a label of it (or the value cannot be
                // carried).
                for (size_t i = 0; i < o.entries.size() && i < o.list.size() && !allowed; ++i) {
                    if (o.list[i].size() < 2 || o.list[i].substr(2) != kUnreadable)
                        continue;
                    allowed = (m.code == 5 || m.code == 4) &&
                              some(low, high, [&](const State& s) {
                                  return keyLacking(s, o.target, o.entries[i].first) ||
                                         (eightBit && valueUncarried(s, o.target, o.entries[i].first));
                              });
                }
                break;
            }
            if (m.call == "tupleValid")
                break;
            // (The filter's message does not say whether the root set or
            // the domain set lacked it.)
            if (!o.label.empty() && o.entries.empty() && (m.code == 4 || m.code == 5) &&
                (some(low, high,
                      [&](const State& s) {
                          return !holds(s, DemoSchema::identifier(o.target).domains[0], o.label);
                      }) ||
                 refusedAsHeld(o) ||
                 (o.writer && some(floor, high, [&](const State& s) {
                      return !holds(s, DemoSchema::identifier(o.target).domains[0], o.label);
                  })))) {
                // The filter's fixed label, which the set lacked.
                allowed = true;
                break;
            }
            if (outOfDate) {
                const DemoSchema::Identifier& shape = DemoSchema::identifier(o.target);
                allowed = m_model.touched(o.target, low, high, true);
                for (const std::string& set : shape.domains)
                    allowed = allowed || m_model.touched(set, low, high, true);
            } else if (m.code == 5 && eightBit) {
                allowed = some(low, high, [&](const State& s) {
                    for (const auto& entry : s.entries.at(o.target)) {
                        if (uncarried(entry.second) || std::any_of(entry.first.begin(), entry.first.end(), uncarried))
                            return true;
                    }
                    return false;
                });
            }
            break;
        }
        case Observation::TupleRead:
            // A tuple whose label its own session removed from the root set
            // holds no element: that, and nothing else, fails its read.
            if (!o.holds)
                allowed = m.code == 4 && m.text.find("Invalid tuple.") != std::string::npos;
            else
                allowed = m.code == 5 && (refusedHere || valueUncarriedIn(low, high));
            break;
        case Observation::Hold:
            allowed = m.code == 5 && refusedHere;
            break;
        case Observation::HeldElement:
            // An element whose label another session removed keeps it: only
            // one whose setter failed holds no element.
            allowed = m.code == 4 && m.text.find("Invalid element.") != std::string::npos && !o.holds;
            break;
        case Observation::HeldTuple:
            if (m.call == "getLabel")
                allowed = m.code == 4 && m.text.find("Invalid element.") != std::string::npos && !o.holds;
            else
                allowed = (m.code == 5 || m.code == 4) && (!o.holds || refusedHere || valueUncarriedIn(low, high));
            break;
        case Observation::Scalar:
            allowed = m.code == 5 && eightBit &&
                      some(floor, high, [&](const State& s) { return uncarried(s.scalars.at(o.target)); });
            break;
        default:
            break;
        }
        if (!allowed) {
            category = "messages: " + o.kindName();
            return "a message no state allows: " + FlushRuleStep::shownText(kept);
        }
    }
    return "";
}

std::string SessionsRuleChecker::checkOne(const Observation& o, std::string& category) const
{
    const size_t floor = floorOf(o);
    const size_t low = m_model.landedBy(o.startNs);
    const size_t high = m_model.begunBy(o.endNs);

    // No label is the empty text: the demo project has none.
    std::vector<std::string> labels = o.labels;
    if (o.kind == Observation::Poll)
        labels.clear();
    for (const SessionsRuleStep::Entry& entry : o.entries) {
        labels.insert(labels.end(), entry.first.begin(), entry.first.end());
        if (DemoSchema::identifier(o.target).kind == DemoSchema::Element)
            labels.push_back(entry.second);
    }
    if (o.kind == Observation::HeldElement && (o.asked & 1))
        labels.push_back(o.value);
    if (std::find(labels.begin(), labels.end(), std::string()) != labels.end()) {
        category = "an empty label";
        return "the reader was given the empty label";
    }

    const std::string problem = checkMessages(o, floor, low, high, category);
    if (!problem.empty())
        return problem;

    const auto some = [&](size_t from, size_t to, const std::function<bool(const State&)>& test) {
        return m_model.some(from, to, test);
    };
    const std::string window = " from state " + std::to_string(floor) + " to " + std::to_string(high);
    const std::string hostWindow = " from state " + std::to_string(low) + " to " + std::to_string(high);
    switch (o.kind) {
    case Observation::Walk: {
        if (o.readAfterReport) {
            category = "a walk read on after a change report";
            return "a poll listed " + o.target + " while the walk ran, and it read on instead of going out of date";
        }
        // A walk's elements answer the walk's ordinals.
        for (size_t i = 0; i < o.list.size() && i < o.labels.size(); ++i) {
            if (!o.list[i].empty() && o.list[i] != std::to_string(i + 1)) {
                category = "a walk's ordinals";
                return "element " + std::to_string(i + 1) + " of the walk answers the ordinal " + o.list[i];
            }
        }
        const bool whole = o.end == Observation::Complete;
        if (some(floor, high, [&](const State& s) {
                const std::vector<std::string> expected = m_model.ordered(s, o.target);
                if (whole ? o.labels.size() != expected.size() : o.labels.size() > expected.size())
                    return false;
                for (size_t i = 0; i < o.labels.size(); ++i) {
                    if (!matches(o.labels[i], expected[i], o.encoding))
                        return false;
                }
                return true;
            }))
            return "";
        category = "a walk shows no committed state";
        return std::string("no state") + window + " has these elements" + (whole ? "" : " first") + ", in this order";
    }
    case Observation::Iteration: {
        if (o.readAfterReport) {
            // A change report that lists the identifier, for a change made
            // after the iteration's data, puts it out of date. Another
            // session's write refused whole (at the call or by the host)
            // changed no data: a report listing the identifier then names
            // an earlier change.
            for (size_t k = 1; k <= m_model.commits(); ++k) {
                const SessionsRuleModel::Commit& c = m_model.commit(k);
                const bool changed = m_model.touched(o.target, k - 1, k) ||
                                     (c.wrote == o.target && !(c.refusedWhole && c.actor != o.actor));
                if (c.beginNs <= o.createdNs || c.endNs > o.reportNs || !changed)
                    continue;
                category = "an iteration read on after a change report";
                return "a poll listed " + o.target + " after state " + std::to_string(k) +
                       " changed it, later than the iteration's data, and the iteration read on";
            }
        }
        // Read again by its own tuple: valid, and the host's value now.
        for (size_t i = 0; i < o.entries.size() && i < o.list.size(); ++i) {
            if (o.list[i].size() < 2)
                continue;
            const SessionsRuleStep::Key& key = o.entries[i].first;
            if (std::find(key.begin(), key.end(), kUnreadable) != key.end())
                continue;
            const bool valid = o.list[i][0] == '1';
            const std::string again = o.list[i].substr(2);
            if (!valid && !some(low, high, [&](const State& s) {
                    const DemoSchema::Identifier& shape = DemoSchema::identifier(o.target);
                    for (size_t p = 0; p < key.size(); ++p) {
                        if (!holds(s, shape.domains[p], key[p]))
                            return true;
                    }
                    return false;
                })) {
                category = "an iteration's own tuple";
                return "tupleValid answers false for the tuple of entry " + std::to_string(i + 1) +
                       ", whose labels every state" + hostWindow + " holds";
            }
            if (again != kUnreadable && !some(low, high, [&](const State& s) {
                    return matches(again, SessionsRuleModel::valueAt(s, o.target, key), o.encoding);
                })) {
                category = "an iteration's own tuple";
                return "entry " + std::to_string(i + 1) + " read again by its tuple gives " +
                       FlushRuleStep::shownLabel(again) + ", which no state" + hostWindow + " holds there";
            }
        }
        // One state's entries in the host's order: all of them, or the
        // first of them.
        const bool whole = o.end == Observation::Complete;
        if (some(low, high, [&](const State& s) {
                const std::vector<SessionsRuleModel::Entry> expected = m_model.orderedEntries(s, o.target, o.label);
                if (whole ? o.entries.size() != expected.size() : o.entries.size() > expected.size())
                    return false;
                for (size_t i = 0; i < o.entries.size(); ++i) {
                    if (!keyMatches(o.entries[i].first, expected[i].first, o.encoding) ||
                        !matches(o.entries[i].second, expected[i].second, o.encoding))
                        return false;
                }
                return true;
            }))
            return "";
        category = "an iteration shows no committed state";
        return std::string("no state") + hostWindow + " holds " + (whole ? "exactly these entries" : "these entries first") +
               ", in this order";
    }
    case Observation::TupleRead:
    case Observation::HeldTuple: {
        if (o.kind == Observation::TupleRead && !o.holds && o.value != kUnreadable) {
            category = "a tuple holding no element";
            return "the session removed a label of the tuple from its root set, and a read through it answered";
        }
        if (o.kind == Observation::HeldTuple && o.holds) {
            for (size_t p = 0; p < o.labels.size() && p < o.key.size(); ++p) {
                if (o.labels[p] != kUnreadable && o.labels[p] != o.key[p]) {
                    category = "a held tuple";
                    return "position " + std::to_string(p) + " of the tuple does not hold its label";
                }
            }
        }
        if (o.value == kUnreadable ||
            some(low, high, [&](const State& s) { return SessionsRuleModel::valueAt(s, o.target, o.key) == o.value; }))
            return "";
        category = "a value read by tuple";
        return "no state" + hostWindow + " holds this value there";
    }
    case Observation::Hold: {
        // Each position answers from the copy of its own domain set (or the
        // host's, where that copy lacked it): some state holds each.
        bool held = true;
        if (o.key.empty()) {
            held = some(floor, high, [&](const State& s) { return holds(s, o.target, o.label); });
        } else {
            const DemoSchema::Identifier& shape = DemoSchema::identifier(o.target);
            for (size_t p = 0; p < o.key.size() && held; ++p)
                held = some(floor, high, [&](const State& s) { return holds(s, shape.domains[p], o.key[p]); });
        }
        if (!o.flag || held)
            return "";
        category = "a hold";
        return "the setter took what no state" + window + " holds";
    }
    case Observation::HeldElement: {
        category = "a held element";
        if ((o.asked & 1) && o.value != kUnreadable && o.value != o.label)
            return "the element does not answer its own label";
        if ((o.asked & 2) && o.number >= -1 && o.holds &&
            !some(floor, high, [&](const State& s) { return m_model.ordinal(s, o.target, o.label) == o.number; }))
            return "no state" + window + " gives the element this ordinal";
        if ((o.asked & 4) &&
            !some(floor, high, [&](const State& s) { return holds(s, o.target, o.label) == o.flag || !o.holds; }))
            return "no state" + window + " answers contains so";
        return "";
    }
    case Observation::Contains:
        if (some(floor, high, [&](const State& s) { return holds(s, o.target, o.label) == o.flag; }))
            return "";
        category = "contains";
        return "no state" + window + " answers so";
    case Observation::Cardinality:
        if (some(floor, high, [&](const State& s) { return cardinality(s, o.target) == o.number; }))
            return "";
        category = "a cardinality";
        return "no state" + window + " has this many elements";
    case Observation::Scalar:
        if (o.value == kUnreadable ||
            some(floor, high, [&](const State& s) { return s.scalars.at(o.target) == o.value; }))
            return "";
        category = "a scalar read";
        return "no state" + window + " holds this value";
    case Observation::Poll: {
        // Only what the session holds open is listed: a set it closed that
        // an identifier keeps as its domain is no object of its any more.
        for (const std::string& name : o.labels) {
            const bool open = std::any_of(o.list.begin(), o.list.end(), [&](const std::string& item) {
                return strcasecmp(item.substr(0, item.rfind('@')).c_str(), name.c_str()) == 0;
            });
            if (!open) {
                category = "the change list";
                return "updateData(changed) listed " + name + ", which the session did not hold open";
            }
        }
        const size_t to = m_model.landedBy(o.startNs);
        for (const std::string& item : o.list) {
            const size_t at = item.rfind('@');
            const std::string name = item.substr(0, at);
            const int64_t openedNs = std::strtoll(item.substr(at + 1).c_str(), nullptr, 10);
            const size_t from = m_model.begunBy(std::max(openedNs, o.floorNs));
            if (from >= to || !m_model.touched(name, from, to))
                continue;
            const bool listed = std::any_of(o.labels.begin(), o.labels.end(), [&](const std::string& l) {
                return strcasecmp(l.c_str(), name.c_str()) == 0;
            });
            if (!listed) {
                category = "the change list";
                return "updateData(changed) did not list " + name + ", which a commit after state " +
                       std::to_string(from) + " changed before state " + std::to_string(to) +
                       " landed, before this poll began";
            }
        }
        return "";
    }
    }
    return "";
}

std::string SessionsRuleChecker::statesText(const Observation& o, size_t from, size_t to) const
{
    if (o.kind == Observation::Poll || o.kind == Observation::Hold)
        return "";
    std::string text;
    std::string last;
    int shown = 0;
    for (size_t k = from; k <= to && k <= m_model.commits(); ++k) {
        const State& s = m_model.commit(k).state;
        std::string line;
        switch (o.kind) {
        case Observation::Walk:
            line = labelsText(m_model.ordered(s, o.target));
            break;
        case Observation::Iteration: {
            std::ostringstream out;
            const std::vector<SessionsRuleModel::Entry> ordered = m_model.orderedEntries(s, o.target, o.label);
            out << " " << ordered.size() << " entries:";
            int n = 0;
            for (const auto& entry : ordered) {
                if (++n > 12) {
                    out << " ...";
                    break;
                }
                out << " (";
                for (size_t p = 0; p < entry.first.size(); ++p)
                    out << (p ? ", " : "") << FlushRuleStep::shownLabel(entry.first[p]);
                out << ") " << FlushRuleStep::shownLabel(entry.second);
            }
            line = out.str();
            break;
        }
        case Observation::TupleRead:
        case Observation::HeldTuple:
            line = " " + FlushRuleStep::shownLabel(SessionsRuleModel::valueAt(s, o.target, o.key));
            break;
        case Observation::HeldElement:
            line = " ordinal " + std::to_string(m_model.ordinal(s, o.target, o.label)) + ", root set " +
                   (DemoSchema::rootOf(o.target) == "Integers" || holds(s, DemoSchema::rootOf(o.target), o.label)
                        ? "holds it"
                        : "lacks it");
            break;
        case Observation::Contains:
            line = holds(s, o.target, o.label) ? " true" : " false";
            break;
        case Observation::Cardinality:
            line = " " + std::to_string(cardinality(s, o.target));
            break;
        case Observation::Scalar:
            line = " " + FlushRuleStep::shownLabel(s.scalars.at(o.target));
            break;
        default:
            break;
        }
        if (line == last)
            continue;
        last = line;
        if (++shown > 8) {
            text += "\n      ...";
            break;
        }
        text += "\n      state " + std::to_string(k) +
                (k ? " (after step " + std::to_string(m_model.commit(k).step + 1) + ")" : " (the project loaded)") +
                ":" + line;
    }
    return text;
}

} // namespace E2e
