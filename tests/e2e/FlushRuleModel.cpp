/*
 * Keeps the values each set membership, identifier entry and scalar may have, and holds a host
 * snapshot against them. Writes of the session under test pass through changeMember() and
 * changeEntry() with a journal, which gathers what a cell has held since the last settle(); writes
 * of another session go in without one and drop the cell's journal line. forget() makes the
 * journalled values the allowed ones, while differences() compares and changes nothing. adopt()
 * overwrites the cells with what the host holds, so it belongs after a differences() that found
 * none.
 */
#include "FlushRuleModel.h"

#include "DemoSchema.h"
#include "FlushRuleStep.h"

namespace E2e {

const std::string FlushRuleModel::kAbsent = "(no entry)";
const std::string FlushRuleModel::kIn = "in";
const std::string FlushRuleModel::kOut = "out";
const std::string FlushRuleModel::kAny = "(any value)";

FlushRuleModel::FlushRuleModel(const HostSnapshot& initial)
{
    // The maps start empty, so adopt() fills them, and its settle() leaves the journals empty as
    // well.
    adopt(initial);
}

bool FlushRuleModel::holds(const std::string& set, const std::string& label) const
{
    const auto s = m_members.find(set);
    if (s == m_members.end())
        return false;
    const auto cell = s->second.find(label);
    // After forget() a cell may hold both states; then holds() and lacks() both answer false, so
    // neither is the other's negation.
    return cell != s->second.end() && cell->second == Allowed{kIn};
}

bool FlushRuleModel::lacks(const std::string& set, const std::string& label) const
{
    const auto s = m_members.find(set);
    if (s == m_members.end())
        return true;
    const auto cell = s->second.find(label);
    return cell == s->second.end() || cell->second == Allowed{kOut};
}

bool FlushRuleModel::knows(const std::string& set, const std::string& label) const
{
    const std::string root = DemoSchema::rootOf(set);
    // The root set answers for the sets below it. Under Integers the set itself is asked, since
    // add() stops before Integers and records no label there.
    const auto s = m_members.find(root == "Integers" ? set : root);
    return s != m_members.end() && s->second.count(label);
}

bool FlushRuleModel::settled(const std::string& set) const
{
    const auto s = m_members.find(set);
    if (s == m_members.end())
        return true;
    for (const auto& cell : s->second) {
        if (cell.second.size() != 1)
            return false;
    }
    return true;
}

std::vector<std::string> FlushRuleModel::members(const std::string& set) const
{
    std::vector<std::string> labels;
    const auto s = m_members.find(set);
    if (s == m_members.end())
        return labels;
    // The map walks labels in text order; wholeArray() in the runner sorts the session's labels
    // the same way before it compares.
    for (const auto& cell : s->second) {
        if (cell.second == Allowed{kIn})
            labels.push_back(cell.first);
    }
    return labels;
}

FlushRuleModel::Allowed FlushRuleModel::entry(const std::string& identifier, const Key& key) const
{
    const auto i = m_entries.find(identifier);
    if (i == m_entries.end())
        return {kAbsent};
    const auto cell = i->second.find(key);
    return cell == i->second.end() ? Allowed{kAbsent} : cell->second;
}

FlushRuleModel::Allowed FlushRuleModel::scalar(const std::string& name) const
{
    // Throws std::out_of_range for a name that neither adopt() nor a write has put in.
    return m_scalars.at(name);
}

// Makes the cell sure of state. With journal, both what it could hold before and the new state are
// kept: a label in the set that is removed leaves {in, out} in the journal, and forget() then
// allows either.
void FlushRuleModel::changeMember(const std::string& set, const std::string& label, const std::string& state,
                                  bool journal)
{
    // Creates an empty cell for a label not seen here before; the journal branch reads that as
    // out.
    Allowed& cell = m_members[set][label];
    const auto at = std::make_pair(set, label);
    if (journal) {
        Allowed& held = m_memberJournal[at];
        held.insert(cell.begin(), cell.end());
        if (cell.empty())
            held.insert(kOut); // a label the model never saw was in no set
        held.insert(state);
    } else {
        // Another session's change is sure, so older journalled states must not come back with
        // forget().
        m_memberJournal.erase(at);
    }
    cell = {state};
}

void FlushRuleModel::changeEntry(const std::string& identifier, const Key& key, const std::string& value, bool journal)
{
    std::map<Key, Allowed>& entries = m_entries[identifier];
    // A copy, taken before the cell is overwritten or erased below. An entry 5 overwritten with 7
    // gives the journal {5, 7} and the cell {7}.
    const Allowed before = entry(identifier, key);
    const auto at = std::make_pair(identifier, key);
    if (journal) {
        Allowed& held = m_entryJournal[at];
        held.insert(before.begin(), before.end());
        held.insert(value);
    } else {
        m_entryJournal.erase(at);
    }
    // Absence is stored by having no cell; entry() turns that back into kAbsent.
    if (value == kAbsent)
        entries.erase(key);
    else
        entries[key] = {value};
}

void FlushRuleModel::cascade(const std::string& set, const std::string& label, bool journal)
{
    for (const DemoSchema::Identifier& shape : DemoSchema::identifiers()) {
        std::vector<size_t> positions;
        for (size_t p = 0; p < shape.domains.size(); ++p) {
            if (DemoSchema::within(shape.domains[p], set))
                positions.push_back(p);
        }
        // The keys are gathered first because changeEntry() erases from the map being walked. The
        // break keeps a key that names the label twice from being listed twice.
        std::vector<Key> gone;
        for (const auto& cell : m_entries[shape.name]) {
            for (size_t p : positions) {
                if (cell.first[p] == label) {
                    gone.push_back(cell.first);
                    break;
                }
            }
        }
        for (const Key& key : gone)
            changeEntry(shape.name, key, kAbsent, journal);
    }
}

void FlushRuleModel::add(const std::string& set, const std::string& label)
{
    // Climbs from the set to its root, as an element of a set is one of each set above it. The
    // climb ends before Integers.
    for (std::string at = set; !at.empty() && at != "Integers"; at = DemoSchema::set(at).parent)
        changeMember(at, label, kIn, true);
}

void FlushRuleModel::remove(const std::string& set, const std::string& label)
{
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        if (DemoSchema::within(shape.name, set) && m_members[shape.name].count(label))
            changeMember(shape.name, label, kOut, true);
    }
    cascade(set, label, true);
}

void FlushRuleModel::write(const std::string& identifier, const Key& key, const std::string& value)
{
    // Compared as text, so a value must come in the form defaultText() uses, or a default would be
    // kept as an entry.
    const bool none = value == DemoSchema::defaultText(DemoSchema::identifier(identifier).kind);
    changeEntry(identifier, key, none ? kAbsent : value, true);
}

void FlushRuleModel::writeScalar(const std::string& name, const std::string& value)
{
    // No journal for scalars: forget() leaves the last written value as the one allowed.
    m_scalars[name] = {value};
}

void FlushRuleModel::removeElsewhere(const std::string& set, const std::string& label)
{
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        if (DemoSchema::within(shape.name, set) && m_members[shape.name].count(label))
            changeMember(shape.name, label, kOut, false);
    }
    cascade(set, label, false);
}

void FlushRuleModel::addElsewhere(const std::string& set, const std::string& label)
{
    for (std::string at = set; !at.empty() && at != "Integers"; at = DemoSchema::set(at).parent)
        changeMember(at, label, kIn, false);
}

void FlushRuleModel::writeElsewhere(const std::string& identifier, const Key& key, const std::string& value)
{
    const bool none = value == DemoSchema::defaultText(DemoSchema::identifier(identifier).kind);
    changeEntry(identifier, key, none ? kAbsent : value, false);
}

void FlushRuleModel::emptyEntries(const std::string& identifier, const std::function<bool(const Key&)>& which)
{
    std::set<Key> keys;
    for (const auto& cell : m_entries[identifier]) {
        if (which(cell.first))
            keys.insert(cell.first);
    }
    // An entry absent now may still have journalled values. Taking its key too lets changeEntry()
    // drop that line, so a later forget() cannot bring the entry back.
    for (const auto& held : m_entryJournal) {
        if (held.first.first == identifier && which(held.first.second))
            keys.insert(held.first.second);
    }
    for (const Key& key : keys)
        changeEntry(identifier, key, kAbsent, false);
}

void FlushRuleModel::unknownScalar(const std::string& name)
{
    m_scalars[name] = {kAny};
}

bool FlushRuleModel::sureEntries(const std::string& identifier, std::map<Key, std::string>& out) const
{
    out.clear();
    const auto cells = m_entries.find(identifier);
    if (cells == m_entries.end())
        return true;
    for (const auto& cell : cells->second) {
        // On false, out may hold the entries walked so far.
        if (cell.second.size() != 1)
            return false;
        out[cell.first] = *cell.second.begin();
    }
    return true;
}

// The journal is not cleared here: later writes go on adding to the same history until settle().
void FlushRuleModel::forget()
{
    for (const auto& held : m_memberJournal)
        m_members[held.first.first][held.first.second] = held.second;
    for (const auto& held : m_entryJournal) {
        // A cell whose history is nothing but absence is erased, to keep absent entries out of the
        // map.
        if (held.second == Allowed{kAbsent})
            m_entries[held.first.first].erase(held.first.second);
        else
            m_entries[held.first.first][held.first.second] = held.second;
    }
}

// Ends the history only. Cells that forget() made uncertain stay so until a write or adopt() makes
// them sure.
void FlushRuleModel::settle()
{
    m_memberJournal.clear();
    m_entryJournal.clear();
}

namespace {

std::string allowedText(const FlushRuleModel::Allowed& allowed)
{
    std::string text;
    for (const std::string& value : allowed)
        text += (text.empty() ? "" : " or ") +
                (value == FlushRuleModel::kAbsent ? value : FlushRuleStep::shownLabel(value));
    return text;
}

std::string keyText(const FlushRuleModel::Key& key)
{
    std::string text = "(";
    for (size_t i = 0; i < key.size(); ++i)
        text += (i ? ", " : "") + FlushRuleStep::shownLabel(key[i]);
    return text + ")";
}

} // namespace

std::vector<std::string> FlushRuleModel::differences(const HostSnapshot& host, size_t limit,
                                                     const std::string& only) const
{
    std::vector<std::string> found;
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        if (!only.empty())
            break;
        const std::set<std::string>& observed = host.sets.at(shape.name);
        const auto cells = m_members.find(shape.name);
        if (cells != m_members.end()) {
            for (const auto& cell : cells->second) {
                // A cell that allows both states passes whichever the host shows.
                const std::string state = observed.count(cell.first) ? kIn : kOut;
                if (!cell.second.count(state))
                    found.push_back(shape.name + (state == kIn ? " holds " : " lacks ") +
                                    FlushRuleStep::shownLabel(cell.first));
            }
        }
        for (const std::string& label : observed) {
            if (cells == m_members.end() || !cells->second.count(label))
                found.push_back(shape.name + " holds " + FlushRuleStep::shownLabel(label) +
                                ", which no write brought");
        }
    }
    for (const DemoSchema::Identifier& shape : DemoSchema::identifiers()) {
        if (!only.empty() && shape.name != only)
            continue;
        const std::map<Key, std::string>& observed = host.entries.at(shape.name);
        // Keys of both sides, so that an entry the host lacks is found as well as one it holds too
        // many.
        std::set<Key> keys;
        for (const auto& e : observed)
            keys.insert(e.first);
        const auto cells = m_entries.find(shape.name);
        if (cells != m_entries.end()) {
            for (const auto& e : cells->second)
                keys.insert(e.first);
        }
        for (const Key& key : keys) {
            bool moving = false;
            // The loop runs only when a single identifier is asked for. A pending change of the
            // label in the domain or its root set leaves the key out, since the host may not have
            // seen it yet.
            for (size_t p = 0; p < key.size() && !only.empty(); ++p)
                moving = moving || pending(shape.domains[p], key[p]) ||
                         pending(DemoSchema::rootOf(shape.domains[p]), key[p]);
            if (moving)
                continue;
            const auto at = observed.find(key);
            const std::string value = at == observed.end() ? kAbsent : at->second;
            const Allowed allowed = entry(shape.name, key);
            if (!allowed.count(value))
                found.push_back(shape.name + " at " + keyText(key) + ": the host holds " +
                                (value == kAbsent ? value : FlushRuleStep::shownLabel(value)) + ", the model allows " +
                                allowedText(allowed));
        }
    }
    for (const DemoSchema::Scalar& shape : DemoSchema::scalars()) {
        if (!only.empty())
            break;
        const std::string& value = host.scalars.at(shape.name);
        const Allowed allowed = scalar(shape.name);
        if (!allowed.count(value) && !allowed.count(kAny))
            found.push_back(shape.name + ": the host holds " + FlushRuleStep::shownLabel(value) +
                            ", the model allows " + allowedText(allowed));
    }
    // With 15 differences and a limit of 12, twelve lines stay and the last one says 3 more.
    if (found.size() > limit) {
        const size_t more = found.size() - limit;
        found.resize(limit);
        found.push_back("... and " + std::to_string(more) + " more differences");
    }
    return found;
}

void FlushRuleModel::adopt(const HostSnapshot& host)
{
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        std::map<std::string, Allowed>& cells = m_members[shape.name];
        // Labels the host no longer holds become out rather than being erased, so knows() still
        // finds them.
        for (auto& cell : cells)
            cell.second = {kOut};
        for (const std::string& label : host.sets.at(shape.name))
            cells[label] = {kIn};
    }
    // A label of a root set is seen in the subsets below it too.
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        if (shape.parent.empty() || shape.parent == "Integers")
            continue;
        // insert() leaves an existing cell alone, so a label that is in the subset stays in.
        for (const auto& cell : m_members[shape.parent])
            m_members[shape.name].insert(std::make_pair(cell.first, Allowed{kOut}));
    }
    m_entries.clear();
    for (const auto& identifier : host.entries) {
        for (const auto& e : identifier.second)
            m_entries[identifier.first][e.first] = {e.second};
    }
    for (const auto& s : host.scalars)
        m_scalars[s.first] = {s.second};
    // Without this, a later forget() could bring back values from before the read-back.
    settle();
}

} // namespace E2e
