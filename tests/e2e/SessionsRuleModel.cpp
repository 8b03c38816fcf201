/*
 * Plays out what each kind of writer step does to a copy of the demo project, and keeps the
 * results as a list of timed commits. For one step, applicable tells whether it may run, refusals
 * counts what the host turns down, and applied returns the next state; these are static and touch
 * no member. commit then appends that state along with what changed and the states a list write
 * may pass through. some, touched, landedBy and begunBy search the commits by index or time.
 * Walking order comes from the places numbered hands out, so a label has to be numbered before
 * ordered, place, ordinal or orderedEntries can put it where it belongs.
 */
#include "SessionsRuleModel.h"

#include "DemoSchema.h"

#include <algorithm>
#include <cstdlib>

namespace E2e {

namespace {

typedef SessionsRuleModel::State State;
typedef SessionsRuleModel::Key Key;

// A set the state has no record of counts as empty, so the answer is false and not an error.
bool holds(const State& state, const std::string& set, const std::string& label)
{
    const auto s = state.sets.find(set);
    return s != state.sets.end() && s->second.count(label);
}

void add(State& state, const std::string& set, const std::string& label)
{
    // Climbs from the set through its parents, so the label ends up in every set on the way. The
    // climb stops before "Integers", which means that root's members are never recorded, and
    // adding to it directly does nothing.
    for (std::string at = set; !at.empty() && at != "Integers"; at = DemoSchema::set(at).parent)
        state.sets[at].insert(label);
}

// As the host removes: from set and the sets below it, with every entry
// over it and every element value that held it.
void remove(State& state, const std::string& set, const std::string& label)
{
    // The opposite direction to add: the parents of set keep the label, and only set and what lies
    // within it lose it.
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        if (DemoSchema::within(shape.name, set))
            state.sets[shape.name].erase(label);
    }
    for (const DemoSchema::Identifier& shape : DemoSchema::identifiers()) {
        // The subscript may create an empty map for an identifier the state did not list. That
        // does no harm to comparisons, since content gives the same empty text for a missing name
        // and an empty one.
        std::map<Key, std::string>& entries = state.entries[shape.name];
        const bool inRange = shape.kind == DemoSchema::Element && DemoSchema::within(shape.range, set);
        for (auto e = entries.begin(); e != entries.end();) {
            bool gone = inRange && e->second == label;
            // One matching position is enough, and the loop ends there. The domain has to lie in
            // set as well: the same label in a position over an unrelated set leaves the entry
            // alone.
            for (size_t p = 0; p < shape.domains.size() && !gone; ++p)
                gone = e->first[p] == label && DemoSchema::within(shape.domains[p], set);
            // erase returns the iterator after the erased entry, so the walk goes on without
            // touching a dead one.
            e = gone ? entries.erase(e) : std::next(e);
        }
    }
    for (const DemoSchema::Scalar& shape : DemoSchema::scalars()) {
        std::string& value = state.scalars[shape.name];
        if (shape.kind == DemoSchema::Element && DemoSchema::within(shape.range, set) && value == label)
            value = "";
    }
}

void write(State& state, const std::string& identifier, const Key& key, const std::string& value)
{
    // Defaults are kept as absence: writing one erases the entry, and valueAt gives the default
    // back for the missing key. Storing it would make two equal states differ in content.
    if (value == DemoSchema::defaultText(DemoSchema::identifier(identifier).kind))
        state.entries[identifier].erase(key);
    else
        state.entries[identifier][key] = value;
}

bool keyHeld(const State& state, const std::string& identifier, const Key& key)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    // A tuple of the wrong length is simply not held. The check also keeps the loop below from
    // indexing past the end of either list.
    if (key.size() != shape.domains.size())
        return false;
    for (size_t p = 0; p < key.size(); ++p) {
        if (!holds(state, shape.domains[p], key[p]))
            return false;
    }
    return true;
}

// An element value lies in its range (the empty element always does).
bool valueFits(const State& state, const std::string& name, const std::string& value)
{
    // The name may be an identifier's or a scalar's, as WriteScalar steps are checked here too.
    // Kinds other than Element accept any text.
    const DemoSchema::Scalar shape = DemoSchema::valueShape(name);
    return shape.kind != DemoSchema::Element || value.empty() || holds(state, shape.range, value);
}

} // namespace

SessionsRuleModel::SessionsRuleModel(const State& initial,
                                     const std::map<std::string, std::vector<std::string> >& rootOrders)
{
    // State 0 goes in first and is never taken out, so current always has a state to return, and
    // commits can subtract one from the size.
    m_commits.push_back(Commit());
    m_commits.back().state = initial;
    for (const auto& order : rootOrders) {
        for (const std::string& label : order.second)
            numbered(order.first, label);
    }
}

// Looks only at the state's sets, never at its entries. Writing entries therefore cannot change
// the answer for the entries that follow, whichever of the two states it is asked on.
bool SessionsRuleModel::lands(const State& state, const std::string& identifier, const Entry& entry)
{
    return keyHeld(state, identifier, entry.first) && valueFits(state, identifier, entry.second);
}

size_t SessionsRuleModel::refusals(const State& state, const SessionsRuleStep& step,
                                   const std::set<std::string>* refusing)
{
    size_t refused = 0;
    switch (step.kind) {
    case SessionsRuleStep::WriteValues:
        for (const SessionsRuleStep::Entry& entry : step.entries)
            refused += lands(state, step.target, entry) ? 0 : 1;
        break;
    case SessionsRuleStep::WriteArray: {
        // Over the domain with the pending insert.
        State shown = state;
        if (!step.extra.empty())
            add(shown, step.extra, step.extraLabel);
        // The check runs on the state with the pending label, so an array value equal to that
        // label fits. When the array is refused whole every entry counts: 6 entries with a single
        // bad value give 6, not 1.
        if (arrayRefusedWhole(shown, step, refusing))
            return step.entries.size();
        for (const SessionsRuleStep::Entry& entry : step.entries)
            refused += lands(shown, step.target, entry) ? 0 : 1;
        break;
    }
    case SessionsRuleStep::SendThen:
        // The entries by tuple and the whole array's: their writes change
        // no set.
        for (const SessionsRuleStep::Entry& entry : step.entries)
            refused += lands(state, step.target, entry) ? 0 : 1;
        break;
    case SessionsRuleStep::EmptyData: {
        // A view's filter names a label its domain set lacks: refused.
        const std::string domain = DemoSchema::identifier(step.target).domains[0];
        refused = !step.label.empty() && !holds(state, domain, step.label) ? 1 : 0;
        break;
    }
    case SessionsRuleStep::WriteHeld:
        // With option 0, applied adds the missing key labels and applicable has already required a
        // fitting value, so no refusal is counted.
        if (step.option == 1)
            refused = lands(state, step.target, Entry(step.key, step.value)) ? 0 : 1;
        break;
    default:
        break;
    }
    return refused;
}

bool SessionsRuleModel::arrayRefusedWhole(const State& state, const SessionsRuleStep& step,
                                          const std::set<std::string>* refusing)
{
    if (step.kind != SessionsRuleStep::WriteArray || DemoSchema::identifier(step.target).kind != DemoSchema::Element)
        return false;
    for (const SessionsRuleStep::Entry& entry : step.entries) {
        // Without refusing, any value outside the range condemns the array. With refusing {b}, an
        // unfit b does so, but an unfit x does not: the array goes on and only the entries holding
        // x are refused, one by one.
        if (!valueFits(state, step.target, entry.second) && (!refusing || refusing->count(entry.second)))
            return true;
    }
    return false;
}

bool SessionsRuleModel::applicable(const State& state, const SessionsRuleStep& step)
{
    switch (step.kind) {
    case SessionsRuleStep::EmptyData:
        return true;
    case SessionsRuleStep::SendThen:
        return !step.entries.empty();
    case SessionsRuleStep::Add:
        return !holds(state, step.target, step.label);
    case SessionsRuleStep::AppendLabels:
        for (const std::string& label : step.list) {
            // One label the set lacks is enough for the append to change something; the others may
            // be there already.
            if (!holds(state, step.target, label))
                return true;
        }
        return false;
    case SessionsRuleStep::WriteArray:
        return step.extra.empty() || !holds(state, step.extra, step.extraLabel);
    case SessionsRuleStep::AddAndWrite:
        // The label must be new to the set. For EP the key must already be held too, since this
        // step adds only its own label and none for the key.
        return !holds(state, step.target, step.label) &&
               (step.value != "EP" || keyHeld(state, "EP", step.key));
    case SessionsRuleStep::WriteHeld:
        // Option 1 counts as applicable even when its entry is refused; refusals and applied deal
        // with that. Option 0 needs only a fitting value, because it brings the key's labels with
        // it.
        return step.option == 1 || valueFits(state, step.target, step.value);
    case SessionsRuleStep::Remove:
        return holds(state, step.target, step.label);
    case SessionsRuleStep::SetLabels:
        // Compared as sets, so order and repeats do not matter: the list b, a, b on a set of a and
        // b changes nothing. at throws if the state has no such set.
        return std::set<std::string>(step.list.begin(), step.list.end()) != state.sets.at(step.target);
    case SessionsRuleStep::Empty:
        return !state.sets.at(step.target).empty();
    case SessionsRuleStep::WriteValues:
        return !step.entries.empty();
    case SessionsRuleStep::InsertValue:
        return valueFits(state, step.target, step.value);
    case SessionsRuleStep::WriteScalar:
        return valueFits(state, step.target, step.value);
    default:
        return false;
    }
}

SessionsRuleModel::State SessionsRuleModel::applied(const State& state, const SessionsRuleStep& step,
                                                   const std::set<std::string>* refusing)
{
    // Work is done on a copy, which leaves the state before intact for the checks below and for
    // the caller.
    State next = state;
    switch (step.kind) {
    case SessionsRuleStep::Add:
        add(next, step.target, step.label);
        break;
    case SessionsRuleStep::Remove:
        remove(next, step.target, step.label);
        break;
    case SessionsRuleStep::SetLabels:
    case SessionsRuleStep::Empty: {
        const std::set<std::string> listed(step.list.begin(), step.list.end());
        // Walks the members of the old state because remove erases from next, and erasing from the
        // set being walked would break the loop.
        for (const std::string& label : state.sets.at(step.target)) {
            // Labels that stay must not be removed and added again, as remove would take their
            // entries along. With members a and b and the list b, c: a goes with its entries, b
            // keeps its own, c is added without any.
            if (!listed.count(label))
                remove(next, step.target, label);
        }
        for (const std::string& label : step.list)
            add(next, step.target, label);
        break;
    }
    case SessionsRuleStep::AppendLabels:
        for (const std::string& label : step.list)
            add(next, step.target, label);
        break;
    case SessionsRuleStep::WriteArray:
        if (!step.extra.empty())
            add(next, step.extra, step.extraLabel);
        // By now the pending label is in next, and it stays there even when the whole array is
        // refused.
        if (arrayRefusedWhole(next, step, refusing))
            break;
        for (const SessionsRuleStep::Entry& entry : step.entries) {
            if (lands(next, step.target, entry))
                write(next, step.target, entry.first, entry.second);
        }
        break;
    case SessionsRuleStep::SendThen: {
        // The entries written by tuple land on the state before; then the
        // operation.
        const size_t written = std::min(step.entries.size(), static_cast<size_t>(std::max(step.count, 0)));
        for (size_t i = 0; i < written; ++i) {
            if (lands(state, step.target, step.entries[i]))
                write(next, step.target, step.entries[i].first, step.entries[i].second);
        }
        // Only option 0 writes the remaining entries. Option 2 instead clears the identifier named
        // by extra, after the tuple writes, so if that is the target itself, the entries just
        // written go as well.
        if (step.option == 0) {
            const State before = next;
            for (size_t i = written; i < step.entries.size(); ++i) {
                if (lands(before, step.target, step.entries[i]))
                    write(next, step.target, step.entries[i].first, step.entries[i].second);
            }
        } else if (step.option == 2 && DemoSchema::isIdentifier(step.extra)) {
            next.entries[step.extra].clear();
        }
        break;
    }
    case SessionsRuleStep::EmptyData: {
        // Option 2 leaves the data as it was.
        if (step.option == 2)
            break;
        const std::string domain = DemoSchema::identifier(step.target).domains[0];
        if (!step.label.empty() && !holds(state, domain, step.label))
            break;
        std::map<Key, std::string>& entries = next.entries[step.target];
        // Without a label every entry goes; with one, only the entries whose first position holds
        // it. The labels themselves stay in their sets.
        for (auto e = entries.begin(); e != entries.end();)
            e = step.label.empty() || e->first[0] == step.label ? entries.erase(e) : std::next(e);
        break;
    }
    case SessionsRuleStep::WriteValues:
        for (const SessionsRuleStep::Entry& entry : step.entries) {
            if (lands(state, step.target, entry))
                write(next, step.target, entry.first, entry.second);
        }
        break;
    case SessionsRuleStep::AddAndWrite:
        // The label goes in first because the entry or scalar then takes it as its value, and an
        // element value has to lie in its range.
        add(next, step.target, step.label);
        if (step.value == "EP")
            write(next, "EP", step.key, step.label);
        else
            next.scalars["best"] = step.label;
        break;
    case SessionsRuleStep::WriteHeld:
        if (step.option == 0) {
            const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
            // The labels come before the entry, so the key is held in all its domains when it is
            // written. No call to lands is needed: applicable has checked the value.
            for (size_t p = 0; p < step.key.size(); ++p)
                add(next, shape.domains[p], step.key[p]);
            write(next, step.target, step.key, step.value);
        } else if (lands(state, step.target, Entry(step.key, step.value))) {
            write(next, step.target, step.key, step.value);
        }
        break;
    case SessionsRuleStep::InsertValue: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        // The labels stay added even when the value is the kind's default, in which case write
        // leaves no entry for the key.
        for (size_t p = 0; p < step.key.size(); ++p)
            add(next, shape.domains[p], step.key[p]);
        write(next, step.target, step.key, step.value);
        break;
    }
    case SessionsRuleStep::WriteScalar:
        next.scalars[step.target] = step.value;
        break;
    default:
        break;
    }
    return next;
}

std::vector<std::pair<std::string, std::string> > SessionsRuleModel::newLabels(const SessionsRuleStep& step)
{
    std::vector<std::pair<std::string, std::string> > labels;
    // Notes the root set instead of the set written, since places are counted per root. Integer
    // labels are left out because they are ordered by their value. A label may be known already or
    // noted twice; numbered ignores repeats.
    const auto note = [&labels](const std::string& set, const std::string& label) {
        const std::string root = DemoSchema::rootOf(set);
        if (root != "Integers")
            labels.push_back(std::make_pair(root, label));
    };
    switch (step.kind) {
    case SessionsRuleStep::Add:
        note(step.target, step.label);
        break;
    case SessionsRuleStep::SetLabels:
    case SessionsRuleStep::AppendLabels:
        for (const std::string& label : step.list)
            note(step.target, label);
        break;
    case SessionsRuleStep::WriteArray:
        if (!step.extra.empty())
            note(step.extra, step.extraLabel);
        break;
    case SessionsRuleStep::AddAndWrite:
        note(step.target, step.label);
        break;
    case SessionsRuleStep::WriteHeld:
        if (step.option == 1)
            break;
        // The labels of the key its domain sets lack are added, as an
        // insert adds them.
        [[fallthrough]];
    case SessionsRuleStep::InsertValue: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        for (size_t p = 0; p < step.key.size(); ++p)
            note(shape.domains[p], step.key[p]);
        break;
    }
    default:
        break;
    }
    return labels;
}

void SessionsRuleModel::commit(const State& next, int64_t beginNs, int64_t endNs, size_t step,
                               const std::string& wrote, const SessionsRuleStep* listed, bool refusedWhole)
{
    Commit made;
    made.refusedWhole = refusedWhole;
    made.actor = listed ? listed->actor : -1;
    // The roads start from the state before, so they have to be worked out while current still
    // returns it, that is before the push_back below.
    if (listed && (listed->kind == SessionsRuleStep::SetLabels || listed->kind == SessionsRuleStep::AppendLabels))
        made.passages = passages(current(), *listed);
    made.set = listed ? listed->target : std::string();
    made.state = next;
    made.beginNs = beginNs;
    made.endNs = endNs;
    made.step = step;
    // A reference into m_commits, good only until push_back, which may move the commits to new
    // storage.
    const State& before = current();
    // The names of next are enough: applied starts from a copy and empties sets and entries
    // without dropping their names.
    std::set<std::string> names;
    for (const auto& s : next.sets)
        names.insert(s.first);
    for (const auto& e : next.entries)
        names.insert(e.first);
    for (const auto& s : next.scalars)
        names.insert(s.first);
    for (const std::string& name : names) {
        if (content(before, name) != content(next, name))
            made.touched.insert(name);
    }
    made.wrote = wrote;
    m_commits.push_back(made);
}

void SessionsRuleModel::numbered(const std::string& root, const std::string& label)
{
    std::map<std::string, size_t>& places = m_places[root];
    // A label removed and added again keeps its first place, so numbering it twice must change
    // nothing.
    if (places.count(label))
        return;
    // Places count from 0. C++17 evaluates the right side before the subscript inserts the label,
    // so after a and b the new label c gets 2.
    places[label] = places.size();
    m_orders[root].push_back(label);
}

std::vector<std::vector<SessionsRuleModel::Commit::Move> > SessionsRuleModel::passages(const State& before,
                                                                                       const SessionsRuleStep& step) const
{
    typedef Commit::Move Move;
    const auto move = [](bool add, const std::string& label, bool shown) {
        Move m;
        m.add = add;
        m.label = label;
        m.shown = shown;
        return m;
    };
    const std::string root = DemoSchema::rootOf(step.target);
    const bool integer = root == "Integers";
    const bool replace = step.kind == SessionsRuleStep::SetLabels;
    // The order the inserts go in: a replacing list of labels sends the
    // labels its root set holds first (the new ones keep their order).
    std::vector<std::string> order = step.list;
    size_t known = 0;
    if (replace && !integer) {
        // The partition is stable, so both groups keep their list order. The list x, b, y, a with
        // a and b in the root set becomes b, a, x, y, and known is 2.
        known = static_cast<size_t>(
            std::stable_partition(order.begin(), order.end(),
                                  [&](const std::string& label) { return holds(before, root, label); }) -
            order.begin());
    }
    std::vector<std::vector<Move> > roads;
    // Inserts, each call a prefix of the list, then the members the list
    // left out deleted, in the host's order, each call a prefix of them.
    std::vector<Move> inserted;
    for (const std::string& label : order)
        inserted.push_back(move(true, label, true));
    if (replace) {
        const std::set<std::string> listed(step.list.begin(), step.list.end());
        // Uses the walking order of the old members, because each delete is a state a reader may
        // see and the order decides which ones occur.
        for (const std::string& label : ordered(before, step.target)) {
            if (!listed.count(label))
                inserted.push_back(move(false, label, true));
        }
    }
    roads.push_back(inserted);
    // A list of labels whose known labels fit its first call replaces the
    // set with that call (at least the known labels), and the calls after
    // add the new ones.
    if (replace && !integer) {
        // The members it does not name leave, with their values; those it
        // names keep theirs.
        const std::set<std::string> listed(step.list.begin(), step.list.end());
        std::vector<Move> cleared;
        for (const std::string& label : before.sets.at(step.target)) {
            if (!listed.count(label))
                cleared.push_back(move(false, label, false));
        }
        // Moves are hidden until the last known label is in, as the first call shows its result
        // only at its end. With order b, a, x, y and known 2, b is hidden while a, x and y are
        // shown. With no known label, every insert is shown.
        for (size_t i = 0; i < order.size(); ++i)
            cleared.push_back(move(true, order[i], i + 1 >= known));
        roads.push_back(cleared);
    }
    return roads;
}

// Both ends count, and to may lie past the last commit. From 2 to 4 it tests states 2, 3 and 4 and
// the roads into 3 and 4.
bool SessionsRuleModel::some(size_t from, size_t to, const std::function<bool(const State&)>& test) const
{
    for (size_t k = from; k <= to && k < m_commits.size(); ++k) {
        if (test(m_commits[k].state))
            return true;
        // The road into from is skipped: it led to that state and was over once the state was in
        // force.
        if (k == from || m_commits[k].passages.empty())
            continue;
        for (const std::vector<Commit::Move>& road : m_commits[k].passages) {
            // Every road is replayed on its own copy of the state before. Hidden moves are applied
            // as well, since later states build on them, but test is not asked about them.
            State s = m_commits[k - 1].state;
            for (const Commit::Move& m : road) {
                m.add ? add(s, m_commits[k].set, m.label) : remove(s, m_commits[k].set, m.label);
                if (m.shown && test(s))
                    return true;
            }
        }
    }
    return false;
}

size_t SessionsRuleModel::landedBy(int64_t ns) const
{
    size_t k = 0;
    // Stops at the first commit that ended later, which relies on the commits standing in time
    // order. With ends at 10, 20 and 30, ns 25 gives 2; before 10 it gives 0, the loaded project.
    while (k + 1 < m_commits.size() && m_commits[k + 1].endNs <= ns)
        ++k;
    return k;
}

size_t SessionsRuleModel::begunBy(int64_t ns) const
{
    size_t k = 0;
    // The same walk over the begin times: with begins at 5, 15 and 28, ns 25 gives 2, and ns 28
    // gives 3 because an equal time counts as begun.
    while (k + 1 < m_commits.size() && m_commits[k + 1].beginNs <= ns)
        ++k;
    return k;
}

bool SessionsRuleModel::touched(const std::string& name, size_t from, size_t to, bool written) const
{
    // Starts after from, as commit k holds the change that led from state k - 1 to state k.
    for (size_t k = from + 1; k <= to && k < m_commits.size(); ++k) {
        if (m_commits[k].touched.count(name) || (written && m_commits[k].wrote == name))
            return true;
    }
    return false;
}

std::vector<std::string> SessionsRuleModel::ordered(const State& state, const std::string& set) const
{
    const std::set<std::string>& members = state.sets.at(set);
    std::vector<std::string> labels(members.begin(), members.end());
    const std::string root = DemoSchema::rootOf(set);
    if (root == "Integers") {
        // The set keeps its labels in text order, where "10" comes before "9", so integers have to
        // be compared as numbers.
        std::sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
            return std::strtol(a.c_str(), nullptr, 10) < std::strtol(b.c_str(), nullptr, 10);
        });
        return labels;
    }
    const auto places = m_places.find(root);
    const auto place = [&](const std::string& label) {
        const auto at = places == m_places.end() ? std::map<std::string, size_t>::const_iterator()
                                                 : places->second.find(label);
        // A label without a number gets the largest size_t and so sorts after all the numbered
        // ones. The missing map is tested first, which keeps the empty iterator above from being
        // compared or read.
        return places == m_places.end() || at == places->second.end() ? size_t(-1) : at->second;
    };
    std::sort(labels.begin(), labels.end(),
              [&](const std::string& a, const std::string& b) { return place(a) < place(b); });
    return labels;
}

std::vector<SessionsRuleModel::Entry> SessionsRuleModel::wholeArray(
    const std::string& identifier, const std::string& fixed, const std::vector<std::vector<std::string> >& domains,
    int base, bool cmo, const std::vector<std::string>& rangeLabels)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    // A position without labels makes the total 0, so no entry is built and the remainder below
    // never divides by zero. With no free positions there is one tuple, made of fixed alone.
    size_t total = 1;
    for (const auto& labels : domains)
        total *= labels.size();
    std::vector<Entry> entries;
    for (size_t k = 0; k < total; ++k) {
        Key key;
        if (!fixed.empty())
            key.push_back(fixed);
        std::vector<size_t> at(domains.size());
        size_t rest = k;
        for (size_t q = 0; q < domains.size(); ++q) {
            // Reads k as a number with one digit per position, the fastest first: the last
            // position in row-major order, the first with cmo. For sizes 2 and 3, k = 4 gives
            // indexes (1, 1) row-major and (0, 2) column-major.
            const size_t p = cmo ? q : domains.size() - 1 - q;
            at[p] = rest % domains[p].size();
            rest /= domains[p].size();
        }
        for (size_t p = 0; p < domains.size(); ++p)
            key.push_back(domains[p][at[p]]);
        // Repeats every 23 tuples and shifts with base. Base 2 and k = 4 give n = 18, so 18.5 for
        // a Double and a2_18 for text. k = 1 gives 15, a multiple of 5, which becomes zero or
        // empty.
        const int n = static_cast<int>((static_cast<size_t>(base) * 7 + k) % 23);
        std::string value;
        switch (shape.kind) {
        case DemoSchema::Double:
            value = HostSnapshot::formatDouble(n % 5 == 0 ? 0.0 : n + 0.5);
            break;
        case DemoSchema::Int:
            value = std::to_string(n % 5 == 0 ? 0 : n);
            break;
        case DemoSchema::Element:
            // The test for no labels comes before the remainder, which could not be taken by a
            // size of 0. With 4 labels, n = 18 picks index 2.
            value = n % 5 == 0 || rangeLabels.empty() ? "" : rangeLabels[static_cast<size_t>(n) % rangeLabels.size()];
            break;
        default:
            value = n % 5 == 0 ? "" : "a" + std::to_string(base) + "_" + std::to_string(n);
            break;
        }
        entries.push_back(Entry(key, value));
    }
    return entries;
}

long SessionsRuleModel::place(const std::string& set, const std::string& label) const
{
    const std::string root = DemoSchema::rootOf(set);
    if (root == "Integers")
        return std::strtol(label.c_str(), nullptr, 10);
    const auto places = m_places.find(root);
    // Unknown roots and labels give -1, so in orderedEntries they come before the numbered ones,
    // whereas ordered puts them last.
    if (places == m_places.end())
        return -1;
    const auto at = places->second.find(label);
    return at == places->second.end() ? -1 : static_cast<long>(at->second);
}

std::vector<SessionsRuleModel::Entry> SessionsRuleModel::orderedEntries(const State& state,
                                                                        const std::string& identifier,
                                                                        const std::string& fixed) const
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    std::vector<std::pair<std::vector<long>, Entry> > keyed;
    const auto e = state.entries.find(identifier);
    if (e != state.entries.end()) {
        for (const auto& entry : e->second) {
            if (!fixed.empty() && entry.first[0] != fixed)
                continue;
            // Vectors of places compare position by position, so the first position decides and
            // later ones only break ties: (0, 2) comes before (1, 0).
            std::vector<long> places;
            for (size_t p = 0; p < entry.first.size(); ++p)
                places.push_back(place(shape.domains[p], entry.first[p]));
            keyed.push_back(std::make_pair(places, Entry(entry.first, entry.second)));
        }
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const std::pair<std::vector<long>, Entry>& a, const std::pair<std::vector<long>, Entry>& b) {
                  return a.first < b.first;
              });
    std::vector<Entry> ordered;
    for (const auto& k : keyed)
        ordered.push_back(k.second);
    return ordered;
}

int SessionsRuleModel::ordinal(const State& state, const std::string& set, const std::string& label) const
{
    const std::vector<std::string> labels = ordered(state, set);
    const auto at = std::find(labels.begin(), labels.end(), label);
    // Counts only the members present in this state, unlike place. If the root order is b, a, c
    // and the set holds a and c, then a is 1, c is 2 and b is -1.
    return at == labels.end() ? -1 : static_cast<int>(at - labels.begin()) + 1;
}

std::string SessionsRuleModel::content(const State& state, const std::string& name)
{
    std::string text;
    const auto s = state.sets.find(name);
    if (s != state.sets.end()) {
        // Each label is closed by a separator, so a set of "ab" and a set of "a" and "b" give
        // different texts. Entries use a second separator within the key, which keeps the key's
        // labels apart from the value.
        for (const std::string& label : s->second)
            text += label + '\x1f';
        return text;
    }
    const auto e = state.entries.find(name);
    if (e != state.entries.end()) {
        for (const auto& entry : e->second) {
            for (const std::string& label : entry.first)
                text += label + '\x1e';
            text += entry.second + '\x1f';
        }
        return text;
    }
    const auto v = state.scalars.find(name);
    return v != state.scalars.end() ? v->second : text;
}

std::string SessionsRuleModel::valueAt(const State& state, const std::string& identifier, const Key& key)
{
    const auto e = state.entries.find(identifier);
    if (e != state.entries.end()) {
        const auto at = e->second.find(key);
        if (at != e->second.end())
            return at->second;
    }
    return DemoSchema::defaultText(DemoSchema::identifier(identifier).kind);
}

} // namespace E2e
