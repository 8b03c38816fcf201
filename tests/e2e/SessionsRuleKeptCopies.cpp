/*
 * Keeps, for each copy name, the set of commit counts its content may date from, with kNone
 * standing for no copy held. read() takes copy names from named() and labels from lookedUp(),
 * widens the candidates through loaded(), and notes the labels absent at state k. query() passes
 * each copy through queried(), which turns outdated candidates into kNone, and forgets missing
 * labels whose root set was touched since. wrote() chains the two: a read at the state before,
 * then, if a write was sent, the state after as a further candidate and a query there. Label
 * tables also depend on m_requested, which read() and query() set and loaded() turns into a range
 * of states.
 */
#include "SessionsRuleKeptCopies.h"

#include "DemoSchema.h"

#include <algorithm>

namespace E2e {

namespace {

// A set the state does not list counts as holding nothing, so read() then notes the label as
// missing.
bool holds(const SessionsRuleModel::State& state, const std::string& set, const std::string& label)
{
    const auto s = state.sets.find(set);
    return s != state.sets.end() && s->second.count(label);
}

const std::string kSpace = "space:";

// The object whose content a copy shows: a label table shows its root set.
std::string shown(const std::string& name)
{
    return name.compare(0, kSpace.size(), kSpace) == 0 ? name.substr(kSpace.size()) : name;
}

// named() asks this before it calls DemoSchema::scalar(), so that only known scalar names reach
// that lookup.
bool isScalar(const std::string& name)
{
    for (const DemoSchema::Scalar& scalar : DemoSchema::scalars()) {
        if (scalar.name == name)
            return true;
    }
    return false;
}

// A set's copies: a subset's contents and its root set's label table; a
// root set answers from its label table alone.
void noteSet(const std::string& set, std::set<std::string>& names)
{
    const std::string root = DemoSchema::rootOf(set);
    // Sets rooted in Integers have no label table here, so only the set's own name is noted;
    // lookedUp() leaves their labels out for the same root.
    if (root == "Integers") {
        names.insert(set);
        return;
    }
    // For a subset A of root R this gives A and "space:R"; for R itself, "space:R" alone.
    if (set != root)
        names.insert(set);
    names.insert(kSpace + root);
}

} // namespace

std::set<long> SessionsRuleKeptCopies::of(const std::string& name) const
{
    const auto at = m_copies.find(name);
    // A name never noted reads as {kNone}, the same as a copy known to be gone, so callers need no
    // separate case for it.
    return at == m_copies.end() ? std::set<long>{kNone} : at->second;
}

std::set<long> SessionsRuleKeptCopies::loaded(const std::string& name, long k) const
{
    std::set<long> candidates = of(name);
    // Without kNone a copy is surely held, and a read loads nothing new.
    if (!candidates.count(kNone))
        return candidates;
    candidates.erase(kNone);
    // A set's contents or a scalar load at k itself, so the loop below adds just that one state.
    long from = k;
    if (name.compare(0, kSpace.size(), kSpace) == 0) {
        const auto at = m_requested.find(name);
        from = at == m_requested.end() ? 0 : at->second;
    }
    // A table at {-1, 2}, asked for at 4 and read at 6, becomes {2, 4, 5, 6}. The min() keeps k
    // among the candidates even if the request was noted at a later state.
    for (long state = std::min(from, k); state <= k; ++state)
        candidates.insert(state);
    return candidates;
}

std::set<std::string> SessionsRuleKeptCopies::named(const SessionsRuleStep& step, const std::string& slotTarget)
{
    std::set<std::string> names;
    // A name that is no set, identifier or scalar adds nothing, so step fields can be passed in
    // whatever they hold. Identifiers and scalars bring their range set along, because their
    // values are labels of it.
    const auto note = [&names](const std::string& name) {
        if (name.empty())
            return;
        if (DemoSchema::isSet(name)) {
            noteSet(name, names);
        } else if (DemoSchema::isIdentifier(name)) {
            const DemoSchema::Identifier& shape = DemoSchema::identifier(name);
            for (const std::string& set : shape.domains)
                noteSet(set, names);
            if (!shape.range.empty())
                noteSet(shape.range, names);
        } else if (isScalar(name)) {
            names.insert(name);
            const std::string range = DemoSchema::scalar(name).range;
            if (!range.empty())
                noteSet(range, names);
        }
    };
    note(step.target);
    note(step.extra);
    note(slotTarget);
    // An element value written with its label's add: "best" or "EP".
    if (step.kind == SessionsRuleStep::AddAndWrite)
        note(step.value);
    return names;
}

std::set<std::string> SessionsRuleKeptCopies::surelyLoaded(const SessionsRuleStep& step)
{
    std::set<std::string> names;
    if ((step.kind == SessionsRuleStep::WalkBegin || step.kind == SessionsRuleStep::Contains) &&
        DemoSchema::isSet(step.target))
        noteSet(step.target, names);
    return names;
}

std::vector<std::pair<std::string, std::string> > SessionsRuleKeptCopies::lookedUp(const SessionsRuleStep& step)
{
    std::vector<std::pair<std::string, std::string> > labels;
    // Labels are filed under the root set, so a miss met through a subset and one met through its
    // root share one entry. Empty labels, which steps use for no label, are skipped.
    const auto note = [&labels](const std::string& set, const std::string& label) {
        const std::string root = DemoSchema::rootOf(set);
        if (root != "Integers" && !label.empty())
            labels.push_back(std::make_pair(root, label));
    };
    const auto noteKey = [&](const std::string& identifier, const SessionsRuleStep::Key& key) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        // Stops at the shorter of key and domains, so a partial key notes just the positions it
        // has.
        for (size_t p = 0; p < key.size() && p < shape.domains.size(); ++p)
            note(shape.domains[p], key[p]);
    };
    switch (step.kind) {
    case SessionsRuleStep::WriteValues:
    case SessionsRuleStep::SendThen: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        // A whole array's entries (after a SendThen's written ones) name
        // what the session's walks showed.
        const size_t written = step.kind == SessionsRuleStep::SendThen
                                   ? std::min(step.entries.size(), static_cast<size_t>(std::max(step.count, 0)))
                                   : step.entries.size();
        // With five entries and a count of 2, a SendThen notes the first two; a negative count
        // notes none.
        for (size_t i = 0; i < written; ++i) {
            noteKey(step.target, step.entries[i].first);
            if (shape.kind == DemoSchema::Element)
                note(shape.range, step.entries[i].second);
        }
        if (step.kind == SessionsRuleStep::SendThen && step.option == 1)
            noteKey(step.target, step.key);
        break;
    }
    case SessionsRuleStep::WriteScalar:
        if (step.target == "best")
            note("S0", step.value);
        break;
    case SessionsRuleStep::WriteArray: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        note(shape.domains[0], step.label);
        if (shape.kind == DemoSchema::Element) {
            for (const std::string& label : step.list)
                note(shape.range, label);
        }
        break;
    }
    case SessionsRuleStep::EmptyData:
    case SessionsRuleStep::IterateBegin:
        // The target may also be something other than an identifier, which has no first domain to
        // look the label up in.
        if (DemoSchema::isIdentifier(step.target))
            note(DemoSchema::identifier(step.target).domains[0], step.label);
        break;
    case SessionsRuleStep::Remove:
    case SessionsRuleStep::HoldElement:
        note(step.target, step.label);
        break;
    case SessionsRuleStep::ReadTuple:
    case SessionsRuleStep::HoldTuple:
        noteKey(step.target, step.key);
        break;
    default:
        break;
    }
    return labels;
}

// k must be a state the model already has, as it is cast to an index for commit(); kNone must not
// be passed. The request is noted before loaded() runs, which would otherwise count from state 0.
void SessionsRuleKeptCopies::read(const SessionsRuleStep& step, const std::string& slotTarget, long k)
{
    const std::set<std::string> sure = surelyLoaded(step);
    for (const std::string& name : named(step, slotTarget)) {
        // A label table is asked for when its space is first opened.
        if (name.compare(0, kSpace.size(), kSpace) == 0 && !m_requested.count(name))
            m_requested[name] = k;
        // Loaded where none was held (surely, or maybe: the copy not held
        // stays a candidate), and loaded again at k where a lookup missed.
        std::set<long> candidates = loaded(name, k);
        // of() still gives the candidates from before this step, since m_copies is assigned only
        // below. A subset at {-1} read at 6 becomes {6} when the load is sure, else {-1, 6}.
        if (!sure.count(name) && of(name).count(kNone))
            candidates.insert(kNone);
        candidates.insert(k);
        m_copies[name] = candidates;
    }
    const SessionsRuleModel::State& state = m_model.commit(static_cast<size_t>(k)).state;
    for (const auto& label : lookedUp(step)) {
        if (!holds(state, label.first, label.second))
            m_missing[label.first + "|" + label.second] = k;
    }
}

void SessionsRuleKeptCopies::wrote(const SessionsRuleStep& step, long before, long after, bool sent)
{
    // Loads on the way: where none was held, of the state before; where
    // the write went, a change query on the way (a flush a read runs, an
    // empty's or a list's own) may drop a copy that is then loaded again,
    // with the step's writes in it.
    read(step, "", before);
    if (!sent)
        return;
    // The query below keeps this candidate, as it is not older than q. A copy at {4} whose object
    // the commit from 4 to 5 changed ends as {-1, 5}.
    for (const std::string& name : named(step))
        m_copies[name].insert(after);
    query(after);
}

std::set<long> SessionsRuleKeptCopies::queried(const std::string& name, const std::set<long>& candidates,
                                               long q) const
{
    // Each candidate is judged from its own state. With {3, 5}, a query at 7 and the object's one
    // write, a change, between 3 and 5, 3 becomes kNone and 5 stays, giving {-1, 5}.
    std::set<long> out;
    for (long c : candidates) {
        if (c == kNone || c >= q) {
            out.insert(c);
            continue;
        }
        const size_t from = static_cast<size_t>(c);
        if (m_model.touched(shown(name), from, static_cast<size_t>(q))) {
            out.insert(kNone);
        } else if (m_model.touched(shown(name), from, static_cast<size_t>(q), true)) {
            // Written with no change: the host may count it changed.
            out.insert(c);
            out.insert(kNone);
        } else {
            out.insert(c);
        }
    }
    return out;
}

void SessionsRuleKeptCopies::query(long q)
{
    for (auto& copy : m_copies) {
        // Taken before the candidates are replaced. Where kNone was a candidate already, the
        // earlier request stays, so loaded() keeps the wider range.
        const bool held = !copy.second.count(kNone);
        copy.second = queried(copy.first, copy.second, q);
        // A dropped label table is asked for again at once.
        if (held && copy.second.count(kNone) && copy.first.compare(0, kSpace.size(), kSpace) == 0)
            m_requested[copy.first] = q;
    }
    for (auto at = m_missing.begin(); at != m_missing.end();) {
        // Cuts at the first bar, so a label may contain one but a root set's name may not.
        const std::string root = at->first.substr(0, at->first.find('|'));
        if (at->second < q && m_model.touched(root, static_cast<size_t>(at->second), static_cast<size_t>(q)))
            at = m_missing.erase(at);
        else
            ++at;
    }
}

void SessionsRuleKeptCopies::mayDrop(const std::string& name)
{
    // Going through of() gives a name not yet tracked its {kNone} entry. The request state of a
    // label table is left as it was.
    m_copies[name] = of(name);
    m_copies[name].insert(kNone);
}

void SessionsRuleKeptCopies::mayDropAll()
{
    // Names not in the map need no entry, since of() already reports them as kNone.
    for (auto& copy : m_copies)
        copy.second.insert(kNone);
}

void SessionsRuleKeptCopies::unite(const SessionsRuleKeptCopies& other)
{
    std::set<std::string> names;
    for (const auto& copy : m_copies)
        names.insert(copy.first);
    for (const auto& copy : other.m_copies)
        names.insert(copy.first);
    for (const std::string& name : names) {
        // of() rather than the map entry: a name tracked on one side alone gains kNone from the
        // other, where no copy was held.
        std::set<long> both = of(name);
        const std::set<long> theirs = other.of(name);
        both.insert(theirs.begin(), theirs.end());
        m_copies[name] = both;
    }
    for (const auto& missing : other.m_missing) {
        long& since = m_missing[missing.first];
        // The later state wins, because query() erases an entry only for a touch after it; the
        // label thus stays possibly missing if either side would keep it.
        since = std::max(since, missing.second);
    }
}

bool SessionsRuleKeptCopies::mayHoldMissing(const std::string& root, const std::string& label) const
{
    return m_missing.count(root + "|" + label) != 0;
}

} // namespace E2e
