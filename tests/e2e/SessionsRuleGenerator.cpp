/*
 * Draws a repeatable random sequence of write and read steps for several sessions from a seed.
 * draw() picks an actor and a step kind, drawWriter() or drawReader() fills in the step, and
 * commit() or read() appends it; now and then motif() or newerMotif() adds a scripted run of steps
 * instead. Writes go through commit(), which applies them to the model in m_state, so later draws
 * choose labels, keys and values from the sets as the earlier steps leave them. Reads leave
 * m_state alone and record which slots an actor has opened, because the continuing reads need one.
 * An empty label string means "none to be had" throughout, and callers drop the step or choose
 * another label.
 */
#include "SessionsRuleGenerator.h"

#include "DemoSchema.h"
#include "HostSnapshot.h"

#include <algorithm>
#include <cstdlib>

namespace E2e {

namespace {

// The constructor and commit() go through this list to fill m_ever, so a set left out here would
// have no history for outsider() and removed() to draw on.
const std::vector<std::string> kSets = {"S0", "S1", "S2", "T0", "T1", "T2", "SubInt"};
const std::vector<std::string> kSubsets = {"T0", "T1", "T2", "SubInt"};
const std::vector<std::string> kIdentifiers = {"P", "iP", "EP", "sP", "id2d", "iX"};
// Of these only "best" takes a label as its value, out of S0, which is why commit() and several
// scripted runs treat it apart from the others.
const std::vector<std::string> kScalars = {"scalar", "total", "count", "title", "best"};

// Labels a root set may take besides made-up ones: texts an ISO-8859-1
// session carries and texts it cannot, "CAFÉ" and "café" two labels (only
// ASCII letters fold).
const std::map<std::string, std::vector<std::string> >& kExtraLabels()
{
    // There is no entry for SubInt. outsider() looks up with at(), which throws for a missing key,
    // and it returns for SubInt before it gets that far; a new root set needs an entry here.
    static const std::map<std::string, std::vector<std::string> > labels = {
        {"S0", {"xnew", "caf\xc3\xa9", "CAF\xc3\x89", "\xe2\x82\xacuro", "na\xc3\xafve", "eighteen"}},
        {"S1", {"trece", "a\xc3\xb1o", "\xc3\xb1u", "\xce\xa9mega"}},
        {"S2", {"\xc3\xa5tta", "\xc3\xb6l", "\xe2\x82\xac" "kr", "tjugoett"}},
    };
    return labels;
}

// The key of a label in m_ever and m_recent: its root set (SubInt for the
// integer subset, whose root takes every integer).
std::string spaceOf(const std::string& set)
{
    // A subset shares the entry of its root, so the history of T0 and S0 is one. A label removed
    // through either name can be found again when a label is wanted for the other.
    const std::string root = DemoSchema::rootOf(set);
    return root == "Integers" ? "SubInt" : root;
}

// How often each kind is drawn: writers, readers.
const std::vector<std::pair<SessionsRuleStep::Kind, int> > kWriterWeights = {
    {SessionsRuleStep::Add, 22},         {SessionsRuleStep::Remove, 18},      {SessionsRuleStep::SetLabels, 5},
    {SessionsRuleStep::Empty, 1},        {SessionsRuleStep::WriteValues, 24}, {SessionsRuleStep::InsertValue, 6},
    {SessionsRuleStep::WriteScalar, 8},  {SessionsRuleStep::AppendLabels, 3}, {SessionsRuleStep::WriteArray, 4},
    {SessionsRuleStep::AddAndWrite, 3},  {SessionsRuleStep::WriteHeld, 4},       {SessionsRuleStep::EmptyData, 3},
    {SessionsRuleStep::SendThen, 4},
};
// The weights are relative, not percentages: these add up to 96 and the writers' to 105. A kind
// whose draw is often turned down ends up rarer than its weight says; Empty, for one, has weight 1
// and drawWriter() still rejects half of its draws.
const std::vector<std::pair<SessionsRuleStep::Kind, int> > kReaderWeights = {
    {SessionsRuleStep::WalkBegin, 11},   {SessionsRuleStep::WalkMore, 10},  {SessionsRuleStep::IterateBegin, 9},
    {SessionsRuleStep::IterateMore, 8},  {SessionsRuleStep::ReadTuple, 12}, {SessionsRuleStep::HoldElement, 5},
    {SessionsRuleStep::HoldTuple, 3},    {SessionsRuleStep::ReadHeld, 8},   {SessionsRuleStep::Contains, 5},
    {SessionsRuleStep::Cardinality, 5},  {SessionsRuleStep::ReadScalar, 5}, {SessionsRuleStep::Poll, 8},
    {SessionsRuleStep::Open, 2},         {SessionsRuleStep::CloseAll, 1},   {SessionsRuleStep::Join, 3},
    {SessionsRuleStep::Close, 1},
};
// Both sides of a Join come from this list: the identifier an open iteration runs over and the one
// joined to it. P, which has a third domain, and iX, which runs over SubInt, are not in it.
const std::vector<std::string> kJoinable = {"iP", "EP", "sP", "id2d"};

// Tells whether a label has another ASCII case at all. "12" has none, and the bytes of a non-ASCII
// letter fall outside both ranges, so a label of digits or of accented letters alone counts as
// having no case to change.
bool hasAsciiLetter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

} // namespace

std::set<std::string> SessionsRuleGenerator::switchedOff()
{
    return roadsSwitchedOff();
}

// Every random choice comes from m_random, so the same seed, actors, initial state and
// switched-off roads give the same steps with the same standard library. Adding, removing or
// reordering a single draw anywhere changes everything that follows for a given seed.
SessionsRuleGenerator::SessionsRuleGenerator(uint64_t seed, const std::vector<SessionsRuleActor>& actors,
                                             const State& initial,
                                             const std::map<std::string, std::vector<std::string> >& rootOrders,
                                             const std::set<std::string>& off)
    : m_random(seed ^ 0x5e55101f5ull), m_actors(actors), m_state(initial), m_order(initial, rootOrders), m_off(off)
{
    // Initial members count as labels held before. Without this a label from the initial state
    // could not be offered for adding again once a step removed it from its root set.
    for (const std::string& set : kSets) {
        for (const std::string& label : initial.sets.at(set))
            m_ever[spaceOf(set)].insert(label);
    }
}

// The distribution covers 0.0 up to but not including 1.0, so 0 never succeeds and 1 always does.
// Each call uses up random numbers, so in a condition such as drawn("x") && chance(p) a
// switched-off road spends none, and the order of the operands matters for repeatability.
bool SessionsRuleGenerator::chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < p;
}

// Both ends are included: uniform(0, 2) gives 0, 1 or 2. low must not exceed high, so a caller
// that passes a size minus one has to know the list is not empty.
int SessionsRuleGenerator::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

// Keeps the texts the encoding can carry, in their given order. Callers also use it as an
// all-or-nothing test: when the result is as long as the input, nothing in the input was beyond
// the encoding.
std::vector<std::string> SessionsRuleGenerator::carried(const std::vector<std::string>& texts,
                                                        const std::string& encoding)
{
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        if (EncodedText::carries(encoding, text))
            out.push_back(text);
    }
    return out;
}

// Keeps the last eight distinct labels, newest at the back. An entry already present is taken out
// before it is added again, so using a label twice moves it to the back and does not push another
// one out. The text joins the root set's key, a bar and the label, which lets member() select one
// set's labels by prefix.
void SessionsRuleGenerator::noteRecent(const std::string& set, const std::string& label)
{
    const std::string at = spaceOf(set) + "|" + label;
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), at), m_recent.end());
    m_recent.push_back(at);
    if (m_recent.size() > 8)
        m_recent.pop_front();
}

// Picks a member of the set that the encoding can carry. Half of the time it prefers a label
// touched lately, so that steps of different sessions meet on the same labels; when no recent one
// fits, it falls back to the whole set. Returns "" when the set has no member to offer.
std::string SessionsRuleGenerator::member(const std::string& set, const std::string& encoding)
{
    const std::set<std::string>& members = m_state.sets.at(set);
    if (chance(0.5)) {
        std::vector<std::string> recent;
        const std::string space = spaceOf(set) + "|";
        for (const std::string& at : m_recent) {
            // The list is kept by root set, so a label noted for S0 also turns up when T0 is asked
            // for. The membership test drops it unless it is in the requested set right now, which
            // also drops labels that were removed after they were noted.
            if (at.compare(0, space.size(), space) == 0 && members.count(at.substr(space.size())))
                recent.push_back(at.substr(space.size()));
        }
        recent = carried(recent, encoding);
        if (!recent.empty())
            return pick(recent);
    }
    const std::vector<std::string> all = carried(std::vector<std::string>(members.begin(), members.end()), encoding);
    return all.empty() ? "" : pick(all);
}

// Picks a label that is not in the set, for adds and for reads of something absent. index goes
// into made-up names, so callers that draw several labels for one step pass different numbers.
// Only SubInt can give "".
std::string SessionsRuleGenerator::outsider(const std::string& set, const std::string& encoding, int index)
{
    const std::set<std::string>& members = m_state.sets.at(set);
    const std::string space = spaceOf(set);
    if (space == "SubInt") {
        // Integers are tried at random from 1 to 40. With most of that range taken, twenty tries
        // can all fail, and the result is then "" even though a free number exists.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::string label = std::to_string(uniform(1, 40));
            if (!members.count(label))
                return label;
        }
        return "";
    }
    const std::set<std::string>& root = m_state.sets.at(space);
    // For a subset, 40 of 100 rolls look for labels gone from the root, 30 for root members
    // missing from the subset, 15 for unused extra labels, and 15 go straight to a made-up name.
    // For a root set the second branch cannot apply, so rolls 40 to 84 all go to the extra labels.
    const int roll = uniform(0, 99);
    std::vector<std::string> candidates;
    if (roll < 40) {
        for (const std::string& label : m_ever[space]) {
            if (!root.count(label))
                candidates.push_back(label); // removed before: added again
        }
    } else if (roll < 70 && set != space) {
        for (const std::string& label : root) {
            if (!members.count(label))
                candidates.push_back(label);
        }
    } else if (roll < 85) {
        // An extra label that was ever held is skipped here. After it leaves its root set it comes
        // back through the first branch instead, as a label added again.
        for (const std::string& label : kExtraLabels().at(space)) {
            if (!m_ever[space].count(label))
                candidates.push_back(label);
        }
    }
    candidates = carried(candidates, encoding);
    if (!candidates.empty())
        return pick(candidates);
    // Reached when the roll chose a new name or the chosen branch had no candidate the encoding
    // carries. With index 12 this gives "n12" for S0 and "n12_T0" for T0.
    return "n" + std::to_string(index) + (set == space ? "" : "_" + set);
}

// Finds a label that was once in the root set and is in it no longer. One that left only the
// subset does not qualify, because it still exists in the root. SubInt is answered with "" at
// once, as are sets without such a label.
std::string SessionsRuleGenerator::removed(const std::string& set, const std::string& encoding)
{
    const std::string space = spaceOf(set);
    if (space == "SubInt")
        return "";
    std::vector<std::string> candidates;
    for (const std::string& label : m_ever[space]) {
        if (!m_state.sets.at(space).count(label))
            candidates.push_back(label);
    }
    candidates = carried(candidates, encoding);
    return candidates.empty() ? "" : pick(candidates);
}

// Decides whether a step writes its labels in the other ASCII case. The letter test comes first,
// so a step of integers alone is never marked and uses no random number; otherwise one step in
// four is.
bool SessionsRuleGenerator::casedChance(const std::vector<std::string>& labels)
{
    return std::any_of(labels.begin(), labels.end(), hasAsciiLetter) && chance(0.25);
}

// Gives a member about four times in five and an outsider otherwise, or when no member can be
// carried. The result can still be "" for SubInt, so callers check it.
std::string SessionsRuleGenerator::anyLabel(const std::string& set, const std::string& encoding, int index)
{
    const std::string label = chance(0.8) ? member(set, encoding) : "";
    return label.empty() ? outsider(set, encoding, index) : label;
}

// Builds one label per domain, in domain order. With strange set, exactly one position, drawn at
// random, gets a label from outside its domain; all the others are members. On false the key is
// left partly filled and must not be used.
bool SessionsRuleGenerator::key(const std::string& identifier, const std::string& encoding, int index, bool strange,
                                SessionsRuleStep::Key& key)
{
    key.clear();
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    // Without strange, odd is the number of domains, a position the loop never reaches, so every
    // label comes from member(). For a three-domain identifier with strange set, odd is 0, 1 or 2.
    const size_t odd = strange ? static_cast<size_t>(uniform(0, static_cast<int>(shape.domains.size()) - 1))
                               : shape.domains.size();
    for (size_t p = 0; p < shape.domains.size(); ++p) {
        const std::string label =
            p == odd ? outsider(shape.domains[p], encoding, index) : member(shape.domains[p], encoding);
        if (label.empty())
            return false;
        key.push_back(label);
    }
    return true;
}

// Draws a value that fits the kind of the identifier or scalar. One draw in ten gives the default,
// "0" or "", which stands for no value. False means that an element value was wanted and its range
// has no member this encoding carries.
bool SessionsRuleGenerator::value(const std::string& name, const std::string& encoding, int index, std::string& value)
{
    const DemoSchema::Scalar shape = DemoSchema::valueShape(name);
    const bool none = chance(0.1);
    switch (shape.kind) {
    case DemoSchema::Double:
        // Gives 0.5 to 400 in steps of one half. Halves are exact in binary floating point, so
        // writing them out and reading them back cannot bring in a rounding difference.
        value = none ? "0" : HostSnapshot::formatDouble(uniform(1, 800) * 0.5);
        return true;
    case DemoSchema::Int:
        value = none ? "0" : std::to_string(uniform(1, 99));
        return true;
    case DemoSchema::Text: {
        // The first text is plain ASCII and the other two need more, so what carried() leaves
        // depends on the session's encoding. The ASCII one gives pick() a candidate when neither
        // of the others can be written.
        const std::vector<std::string> texts = {"t" + std::to_string(index), "cr\xc3\xa8me" + std::to_string(index),
                                                "t\xe2\x82\xac" + std::to_string(index)};
        value = none ? "" : pick(carried(texts, encoding));
        return true;
    }
    case DemoSchema::Element:
        value = none ? "" : member(shape.range, encoding);
        return none || !value.empty();
    }
    return false;
}

// Fills in a step whose actor and kind are already set, for draw() and for one scripted run. It
// does not touch m_state, and on false the step may be half filled and has to be dropped.
// InsertValue, AddAndWrite and WriteHeld are never marked stale here.
bool SessionsRuleGenerator::drawWriter(int index, const SessionsRuleActor& actor, SessionsRuleStep& step)
{
    const std::string& encoding = actor.encoding;
    // Writes from the kept copies: what other writers committed since is
    // not learnt first.
    step.stale = drawn("stale") && chance(0.25) &&
                 (step.kind == SessionsRuleStep::Add || step.kind == SessionsRuleStep::Remove ||
                  step.kind == SessionsRuleStep::SetLabels || step.kind == SessionsRuleStep::Empty ||
                  step.kind == SessionsRuleStep::WriteValues || step.kind == SessionsRuleStep::WriteScalar ||
                  step.kind == SessionsRuleStep::AppendLabels || step.kind == SessionsRuleStep::WriteArray ||
                  step.kind == SessionsRuleStep::EmptyData || step.kind == SessionsRuleStep::SendThen);
    switch (step.kind) {
    case SessionsRuleStep::Add:
        step.target = chance(0.7) ? pick(kSubsets) : pick(std::vector<std::string>{"S0", "S1", "S2"});
        step.label = outsider(step.target, encoding, index);
        step.cased = casedChance({step.label});
        return !step.label.empty();
    case SessionsRuleStep::Remove:
        step.target = chance(0.6) ? pick(kSubsets) : pick(std::vector<std::string>{"S0", "S1", "S2"});
        step.label = member(step.target, encoding);
        step.cased = casedChance({step.label});
        // A set of three members or fewer is left alone, so that removals do not run it dry. Only
        // the target's size is tested: a removal from a root set can still shrink a subset that is
        // at three already.
        return m_state.sets.at(step.target).size() > 3 && !step.label.empty();
    case SessionsRuleStep::SetLabels: {
        // Now and then a root set: what it leaves out leaves every subset.
        step.target = chance(0.15) ? pick(std::vector<std::string>{"S0", "S1", "S2"}) : pick(kSubsets);
        // Root sets keep more of their labels, about nine in ten against eight in ten, because a
        // label left out of a root set's list leaves its subsets too and takes more of the state
        // with it.
        const double keep = step.target.size() == 2 && step.target[0] == 'S' ? 0.9 : 0.8;
        for (const std::string& label : m_order.ordered(m_state, step.target)) {
            // A label this writer cannot carry goes into the list whatever the chance says. The
            // test at the end then rejects the whole step, so such a label is not removed merely
            // because the writer could not name it.
            if (chance(keep) || !EncodedText::carries(encoding, label))
                step.list.push_back(label);
        }
        for (int i = uniform(0, 2); i > 0; --i) {
            // Multiplying by ten keeps made-up names apart within one step: with index 12 the two
            // extra labels are numbered 122 and 121. The search after it guards against the same
            // removed or extra label being drawn twice.
            const std::string label = outsider(step.target, encoding, index * 10 + i);
            if (!label.empty() && std::find(step.list.begin(), step.list.end(), label) == step.list.end())
                step.list.push_back(label);
        }
        // The new list gets an order unrelated to the set's present one, so the step does not
        // depend on labels being sent in the order in which the set holds them.
        std::shuffle(step.list.begin(), step.list.end(), m_random);
        step.cased = casedChance(step.list);
        return step.list.size() > 2 && carried(step.list, encoding).size() == step.list.size();
    }
    case SessionsRuleStep::AppendLabels: {
        step.target = pick(kSubsets);
        if (step.target == "SubInt") {
            // Now and then enough integers for several calls and chunks.
            const int first = uniform(41, 200);
            // A short list has gaps and a long one is consecutive: from 41 with three labels it is
            // 41, 44, 47, while 1300 labels from 41 run to 1340. Starting at 41 stays clear of the
            // 1 to 40 that outsider() uses for single integers.
            const int count = chance(0.2) ? uniform(1300, 1500) : uniform(2, 6);
            for (int i = 0; i < count; ++i)
                step.list.push_back(std::to_string(first + i * (count > 100 ? 1 : 3)));
            return true;
        }
        for (int i = uniform(1, 4); i > 0; --i) {
            const std::string label = outsider(step.target, encoding, index * 10 + i);
            if (!label.empty() && std::find(step.list.begin(), step.list.end(), label) == step.list.end())
                step.list.push_back(label);
        }
        step.cased = casedChance(step.list);
        return !step.list.empty();
    }
    case SessionsRuleStep::Empty:
        step.target = pick(kSubsets);
        return chance(0.5);
    case SessionsRuleStep::WriteValues: {
        step.target = pick(kIdentifiers);
        // One failed key or value gives up the whole step, not just that entry. Keys are not
        // compared with each other, so a step of several entries may write the same tuple more
        // than once.
        for (int i = uniform(1, 4); i > 0; --i) {
            SessionsRuleStep::Entry entry;
            if (!key(step.target, encoding, index, false, entry.first) ||
                !value(step.target, encoding, index, entry.second))
                return false;
            step.entries.push_back(entry);
        }
        std::vector<std::string> labels;
        for (const auto& entry : step.entries)
            labels.insert(labels.end(), entry.first.begin(), entry.first.end());
        step.cased = casedChance(labels);
        return true;
    }
    case SessionsRuleStep::InsertValue:
        step.target = pick(kIdentifiers);
        // Here the key has exactly one label from outside its domain, so the write brings a new
        // label into a set along with the value. That is what sets this kind apart from
        // WriteValues, whose keys are all members.
        if (!key(step.target, encoding, index, true, step.key) || !value(step.target, encoding, index, step.value))
            return false;
        // A default value is turned down because it stands for no value, and this step is about an
        // insert that leaves a value behind.
        return step.value != DemoSchema::defaultText(DemoSchema::identifier(step.target).kind);
    case SessionsRuleStep::WriteScalar:
        step.target = pick(kScalars);
        return value(step.target, encoding, index, step.value);
    case SessionsRuleStep::WriteArray: {
        if (!drawn("array"))
            return false;
        step.target = pick(std::vector<std::string>{"iP", "sP", "id2d", "P", "EP"});
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        if (shape.kind == DemoSchema::Element) {
            // Element values: labels of the range, now and then one it lost
            // or never held.
            for (int i = uniform(1, 3); i > 0; --i) {
                const std::string label = chance(0.8) ? member(shape.range, encoding) : outsider(shape.range, encoding, index);
                if (!label.empty() && std::find(step.list.begin(), step.list.end(), label) == step.list.end())
                    step.list.push_back(label);
            }
            if (step.list.empty())
                return false;
        }
        // step.label fixes the first position, and the array then covers the remaining domains. P
        // has a third domain and is always fixed this way; the other identifiers are fixed in
        // about three draws of ten and otherwise written over all their domains.
        if (step.target == "P" || chance(0.3)) {
            step.label = member(shape.domains[0], encoding);
            if (step.label.empty())
                return false;
        }
        if (chance(0.5)) {
            // A set insert pending when the call begins.
            step.extra = pick(std::vector<std::string>{"T0", "T1", "T2", "S0"});
            step.extraLabel = outsider(step.extra, encoding, index);
            if (step.extraLabel.empty())
                step.extra.clear();
        }
        step.value = std::to_string(index);
        step.option = chance(0.3) ? 1 : 0;
        // The values as the generator's state shows the domain.
        std::vector<std::vector<std::string> > domains;
        State shown = m_state;
        // The pending insert is applied to a copy, so that the entries cover the new label too:
        // with one label pending in T0, the array has one more line than m_state would show.
        // m_state itself changes only when commit() accepts the finished step.
        if (!step.extra.empty())
            shown = SessionsRuleModel::applied(m_state, [&] {
                SessionsRuleStep add;
                add.kind = SessionsRuleStep::Add;
                add.target = step.extra;
                add.label = step.extraLabel;
                return add;
            }());
        // A fixed first label takes position 0 out of the list, so the loop starts at 1.
        // wholeArray() gets the same label, and the two have to agree on which domains remain.
        for (size_t p = step.label.empty() ? 0 : 1; p < shape.domains.size(); ++p)
            domains.push_back(m_order.ordered(shown, shape.domains[p]));
        for (const auto& labels : domains) {
            // A whole array has a place for each member, so one label the writer cannot carry, or
            // an empty domain, rules the step out.
            if (labels.empty() || carried(labels, encoding).size() != labels.size())
                return false;
        }
        step.entries =
            SessionsRuleModel::wholeArray(step.target, step.label, domains, index, step.option == 1, step.list);
        return true;
    }
    case SessionsRuleStep::EmptyData: {
        // A view the writer holds, now and then again; else the identifier
        // or a new view of one label.
        std::map<int, std::pair<std::string, std::string> >& views = m_views[step.actor];
        step.slot = uniform(0, 1);
        step.option = uniform(0, 2);
        const auto at = views.find(step.slot);
        // Using a held view again makes steps that empty the same part twice with other sessions'
        // writes in between. The remembered label can have left its domain by then; whether the
        // step still makes sense is for commit() to decide.
        if (at != views.end() && chance(0.6)) {
            step.target = at->second.first;
            step.label = at->second.second;
            return true;
        }
        step.target = pick(kIdentifiers);
        // In about three of ten new draws the label stays empty, and the step is about the whole
        // identifier. commit() remembers only those with a label, so an identifier as a whole is
        // never taken for a held view later.
        if (chance(0.7)) {
            step.label = member(DemoSchema::identifier(step.target).domains[0], encoding);
            step.cased = casedChance({step.label});
            return !step.label.empty();
        }
        return true;
    }
    case SessionsRuleStep::SendThen: {
        step.target = pick(std::vector<std::string>{"iP", "sP", "id2d", "P"});
        for (int i = uniform(1, 3); i > 0; --i) {
            SessionsRuleStep::Entry entry;
            if (!key(step.target, encoding, index, false, entry.first) ||
                !value(step.target, encoding, index, entry.second))
                return false;
            step.entries.push_back(entry);
        }
        step.count = static_cast<int>(step.entries.size());
        step.option = uniform(0, 3);
        step.value = std::to_string(index);
        // The option says what follows the send: 0 a whole array, 1 a read of one tuple, 2
        // emptying the identifier in extra, 3 a count. Only the first three need more data or a
        // check here.
        if (step.option == 1) {
            // A value there before: the read answers it, or the write's.
            const auto& entries = m_state.entries[step.target];
            std::vector<SessionsRuleStep::Key> keys;
            for (const auto& entry : entries) {
                if (carried(entry.first, encoding).size() == entry.first.size())
                    keys.push_back(entry.first);
            }
            // Prefers a tuple that already has a value and that this encoding can name. Without
            // one, the read asks for the first tuple this same step writes.
            step.key = keys.empty() ? step.entries[0].first : pick(keys);
        } else if (step.option == 2) {
            step.extra = pick(kIdentifiers);
        } else if (step.option == 0) {
            const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
            // The array that follows covers all the domains, so each must have members and this
            // writer must be able to carry every one of them; otherwise the step is dropped.
            for (const std::string& set : shape.domains) {
                const std::set<std::string>& members = m_state.sets.at(set);
                if (members.empty() ||
                    carried(std::vector<std::string>(members.begin(), members.end()), encoding).size() != members.size())
                    return false;
            }
        }
        return true;
    }
    case SessionsRuleStep::AddAndWrite: {
        if (!drawn("addwrite"))
            return false;
        const bool scalar = chance(0.6);
        // The range of EP is T2: a label added to S2 alone is none of it.
        step.target = scalar ? pick(std::vector<std::string>{"S0", "T0"}) : "T2";
        step.value = scalar ? "best" : "EP";
        // Seven draws in ten try for a label that left the root set, so that its return and its
        // use as a value come in one step. When there is none, or in the other three, the name is
        // made up, as in "n12_T0".
        step.label = chance(0.7) ? removed(step.target, encoding) : "";
        if (step.label.empty())
            step.label = "n" + std::to_string(index) + "_" + step.target;
        step.option = scalar && chance(0.5) ? 1 : 0;
        // The scalar needs no key, but EP does. The key is kept in step.key although the step's
        // target is a set, and commit() allows for that when it notes the key's labels.
        if (!scalar && !key("EP", encoding, index, false, step.key))
            return false;
        step.cased = casedChance({step.label});
        return true;
    }
    case SessionsRuleStep::WriteHeld: {
        std::map<int, std::pair<std::string, SessionsRuleStep::Key> >& held = m_tuples[step.actor];
        step.slot = uniform(0, 1);
        const auto at = held.find(step.slot);
        // Option 1 marks a second write through the tuple already held in that slot, with its
        // target and key taken from the earlier step. Otherwise a new tuple is drawn, and commit()
        // stores it under the slot if it is accepted.
        if (at != held.end() && chance(0.6)) {
            step.option = 1;
            step.target = at->second.first;
            step.key = at->second.second;
        } else {
            step.target = pick(std::vector<std::string>{"iP", "id2d", "sP", "EP", "P"});
            if (!key(step.target, encoding, index, false, step.key))
                return false;
            // Often a label new to the host, which the tuple holds under a
            // temporary number until the flush.
            if (chance(0.5))
                step.key[0] = "h" + std::to_string(index);
        }
        if (!value(step.target, encoding, index, step.value))
            return false;
        return true;
    }
    default:
        return false;
    }
}

// Fills in a reading step for any actor, since writers read too. Kinds that continue something
// need a slot this actor opened earlier and give false when it has none. Nothing is recorded here;
// the caller passes a successful step on to read().
bool SessionsRuleGenerator::drawReader(int index, const SessionsRuleActor& actor, SessionsRuleStep& step)
{
    const std::string& encoding = actor.encoding;
    // pick() needs at least one element, so each use comes after a test that the actor has an open
    // slot of that sort.
    const auto slotOf = [this](const std::set<int>& slots) {
        return pick(std::vector<int>(slots.begin(), slots.end()));
    };
    switch (step.kind) {
    case SessionsRuleStep::WalkBegin:
        step.slot = uniform(0, 2);
        step.target = pick(kSets);
        // Half of the walks stop after one to six labels, which leaves something for a later
        // WalkMore to continue while writers change the set. The others ask for 50.
        step.count = chance(0.5) ? uniform(1, 6) : 50;
        step.option = drawn("walkordinals") && chance(0.3) ? 1 : 0;
        return true;
    case SessionsRuleStep::WalkMore:
        if (m_walks[step.actor].empty())
            return false;
        step.slot = slotOf(m_walks[step.actor]);
        step.count = chance(0.5) ? uniform(1, 6) : 50;
        step.option = drawn("walkordinals") && chance(0.3) ? 1 : 0;
        return true;
    case SessionsRuleStep::IterateBegin:
        step.slot = uniform(0, 1);
        step.target = pick(kIdentifiers);
        step.ahead = uniform(1, 12);
        step.count = chance(0.5) ? uniform(1, 8) : 1000;
        // When the first domain has no label to offer, the label stays empty and the step is an
        // ordinary iteration over the whole identifier; read() tells the two apart by the same
        // test. An iteration drawn here as a filter keeps option 0.
        if (chance(0.2)) {
            // Over a filter fixing position 0.
            step.label = member(DemoSchema::identifier(step.target).domains[0], encoding);
            step.cased = casedChance({step.label});
        } else {
            step.option = drawn("bytuple") && chance(0.3) ? 1 : 0;
        }
        return true;
    case SessionsRuleStep::IterateMore:
        if (m_iterations[step.actor].empty())
            return false;
        step.slot = slotOf(m_iterations[step.actor]);
        step.count = chance(0.5) ? uniform(1, 8) : 1000;
        // The nested choice gives option 2 in 15 of 100 draws. With the bytuple road open, option
        // 1 gets 30 percent of the remaining 85, about 25 of 100, and option 0 the rest.
        step.option = chance(0.15) ? 2 : drawn("bytuple") && chance(0.3) ? 1 : 0;
        return true;
    case SessionsRuleStep::ReadTuple:
        step.target = pick(kIdentifiers);
        // One key in five has a label outside its domain, so reads of tuples that cannot hold a
        // value are drawn as well as reads of ordinary ones.
        if (!key(step.target, encoding, index, chance(0.2), step.key))
            return false;
        step.cased = casedChance(step.key);
        return true;
    case SessionsRuleStep::HoldElement:
        step.slot = uniform(0, 2);
        step.target = pick(kSets);
        step.label = anyLabel(step.target, encoding, index);
        step.cased = casedChance({step.label});
        return !step.label.empty();
    case SessionsRuleStep::HoldTuple:
        step.slot = uniform(0, 2);
        step.target = pick(kIdentifiers);
        if (!key(step.target, encoding, index, chance(0.1), step.key))
            return false;
        step.cased = casedChance(step.key);
        return true;
    case SessionsRuleStep::ReadHeld:
        if (m_held[step.actor].empty())
            return false;
        step.slot = slotOf(m_held[step.actor]);
        step.option = uniform(0, 3);
        // With the road closed, options 1 and 2 turn into 0 and the step is kept. Option 0 then
        // gets three draws in four and option 3 the last one.
        if (!drawn("heldordinals") && (step.option == 1 || step.option == 2))
            step.option = 0;
        return true;
    case SessionsRuleStep::Contains:
        step.target = pick(kSets);
        step.label = anyLabel(step.target, encoding, index);
        step.cased = casedChance({step.label});
        return !step.label.empty();
    case SessionsRuleStep::Cardinality:
    case SessionsRuleStep::Open: {
        // Rolls 0 to 4 take a set, 5 to 8 an identifier and 9 a scalar: five, four and one in ten.
        const int roll = uniform(0, 9);
        step.target = roll < 5 ? pick(kSets) : roll < 9 ? pick(kIdentifiers) : pick(kScalars);
        return true;
    }
    case SessionsRuleStep::ReadScalar:
        step.target = pick(kScalars);
        return true;
    case SessionsRuleStep::Poll:
    case SessionsRuleStep::CloseAll:
        return true;
    case SessionsRuleStep::Close:
        step.target = pick(kSets);
        return true;
    case SessionsRuleStep::Join: {
        if (!drawn("bytuple"))
            return false;
        std::vector<int> slots;
        // m_iterated holds only iterations over a whole identifier, since read() drops the entry
        // when a filtered one takes the slot. The target is drawn apart from the slot's
        // identifier, so an identifier can also be joined with itself.
        for (const auto& it : m_iterated[step.actor]) {
            if (std::find(kJoinable.begin(), kJoinable.end(), it.second) != kJoinable.end())
                slots.push_back(it.first);
        }
        if (slots.empty())
            return false;
        step.slot = pick(slots);
        step.target = pick(kJoinable);
        return true;
    }
    default:
        return false;
    }
}

// The one way for a write to enter the sequence. A step that does not apply to the present state
// is refused with false, before anything is changed, so callers can simply go on. An accepted one
// updates the numbering, the state, the histories and the held slots together.
bool SessionsRuleGenerator::commit(SessionsRuleStep step, std::vector<SessionsRuleStep>& steps)
{
    if (!SessionsRuleModel::applicable(m_state, step))
        return false;
    // New labels are registered before the state takes them in, because the next steps ask m_order
    // for the order of sets that now contain them.
    for (const auto& label : SessionsRuleModel::newLabels(step))
        m_order.numbered(label.first, label.second);
    m_state = SessionsRuleModel::applied(m_state, step);
    // m_ever only grows. Comparing it with the current members is how outsider() and removed()
    // recognise a label that once existed and is gone.
    for (const std::string& set : kSets) {
        for (const std::string& label : m_state.sets.at(set))
            m_ever[spaceOf(set)].insert(label);
    }
    const bool onSet = DemoSchema::isSet(step.target);
    // For a step on an identifier the label belongs to its first position, so it is noted under
    // that domain. A step on a scalar has to leave the label empty, as the schema has no domains
    // to look up for it.
    if (!step.label.empty())
        noteRecent(onSet ? step.target : DemoSchema::identifier(step.target).domains[0], step.label);
    for (const SessionsRuleStep::Entry& entry : step.entries) {
        // A whole array names every member of its domains. Noting them would push everything else
        // out of the eight remembered labels.
        if (step.kind == SessionsRuleStep::WriteArray)
            break;
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        for (size_t p = 0; p < entry.first.size(); ++p)
            noteRecent(shape.domains[p], entry.first[p]);
        if (shape.kind == DemoSchema::Element && !entry.second.empty())
            noteRecent(shape.range, entry.second);
    }
    // A set as target together with a key means AddAndWrite into EP, so the key's domains are
    // EP's. For other steps the key belongs to the target; when the key is empty, the loop does
    // not run and no identifier is looked up.
    const std::string keyed = onSet ? "EP" : step.target;
    for (size_t p = 0; p < step.key.size(); ++p)
        noteRecent(DemoSchema::identifier(keyed).domains[p], step.key[p]);
    if (step.kind == SessionsRuleStep::WriteScalar && step.target == "best" && !step.value.empty())
        noteRecent("S0", step.value);
    // Only an accepted write leaves its tuple in the slot, so a later WriteHeld with option 1
    // always refers to a tuple that an earlier step of the sequence really set up. Views are
    // remembered in the same way below.
    if (step.kind == SessionsRuleStep::WriteHeld)
        m_tuples[step.actor][step.slot] = std::make_pair(step.target, step.key);
    if (step.kind == SessionsRuleStep::EmptyData && !step.label.empty())
        m_views[step.actor][step.slot] = std::make_pair(step.target, step.label);
    // A list's labels (of an element identifier's whole array: of its
    // range).
    const std::string listed = onSet                                    ? step.target
                               : DemoSchema::isIdentifier(step.target) ? DemoSchema::identifier(step.target).range
                                                                       : "";
    for (const std::string& label : step.list) {
        // Lists of ten labels or more are skipped for the same reason as whole arrays: one of 1300
        // integers would leave nothing in the recent labels but its own last eight.
        if (step.list.size() < 10 && !listed.empty())
            noteRecent(listed, label);
    }
    steps.push_back(step);
    return true;
}

// Appends a reading step without any check and keeps the list of slots its actor has open.
// Beginning again in a slot replaces what was there. Of the steps handled here, only CloseAll
// forgets slots, and it also drops the tuples and views the actor held as a writer.
void SessionsRuleGenerator::read(SessionsRuleStep step, std::vector<SessionsRuleStep>& steps)
{
    if (step.kind == SessionsRuleStep::WalkBegin) {
        m_walks[step.actor].insert(step.slot);
    } else if (step.kind == SessionsRuleStep::IterateBegin) {
        m_iterations[step.actor].insert(step.slot);
        if (step.label.empty())
            m_iterated[step.actor][step.slot] = step.target;
        else
            m_iterated[step.actor].erase(step.slot);
    } else if (step.kind == SessionsRuleStep::HoldElement || step.kind == SessionsRuleStep::HoldTuple) {
        m_held[step.actor].insert(step.slot);
    } else if (step.kind == SessionsRuleStep::CloseAll) {
        m_walks[step.actor].clear();
        m_iterations[step.actor].clear();
        m_iterated[step.actor].clear();
        m_held[step.actor].clear();
        m_tuples[step.actor].clear();
        m_views[step.actor].clear();
    }
    steps.push_back(step);
}

namespace {

SessionsRuleStep stepOf(int actor, SessionsRuleStep::Kind kind, const std::string& target)
{
    SessionsRuleStep step;
    step.actor = actor;
    step.kind = kind;
    step.target = target;
    return step;
}

} // namespace

// Appends one scripted run for a writer and a reader, to reach meetings of steps that independent
// draws would seldom produce. A run breaks off as soon as a precondition or a commit fails; the
// steps already appended stay, and they are valid on their own.
void SessionsRuleGenerator::motif(int writer, int reader, std::vector<SessionsRuleStep>& steps)
{
    typedef SessionsRuleStep S;
    const std::string& writes = m_actors[static_cast<size_t>(writer)].encoding;
    const std::string& reads = m_actors[static_cast<size_t>(reader)].encoding;
    const std::string root = pick(std::vector<std::string>{"S0", "S1", "S2"});
    const std::string subset = root == "S0" ? "T0" : root == "S1" ? "T1" : "T2";
    const std::string fresh = "m" + std::to_string(steps.size()) + "_" + subset;
    const int slot = uniform(0, 2);
    // The result says whether the step was really appended, and runs stop on false. An empty label
    // is refused here, so steps that have none, such as Empty or SetLabels, call commit()
    // themselves.
    const auto w = [&](S::Kind kind, const std::string& target, const std::string& label) {
        S step = stepOf(writer, kind, target);
        step.label = label;
        return !label.empty() && commit(step, steps);
    };
    // Reads in one run share a slot, which lets WalkMore continue what WalkBegin opened. Contains
    // and HoldElement without a label are skipped quietly, so the result of shared() can be passed
    // in unchecked.
    const auto r = [&](S::Kind kind, const std::string& target, const std::string& label, int count) {
        if ((kind == S::Contains || kind == S::HoldElement) && label.empty())
            return;
        S step = stepOf(reader, kind, target);
        step.label = label;
        step.slot = slot;
        step.count = count;
        step.ahead = uniform(2, 6);
        read(step, steps);
    };
    // A label of set both sessions' encodings carry; "" when none.
    const auto shared = [&](const std::string& set) {
        const std::string label = member(set, writes);
        return EncodedText::carries(reads, label) ? label : "";
    };
    // A key of members both sessions' encodings carry; false when there is
    // none to hand.
    const auto sharedKey = [&](const std::string& identifier, S::Key& key) {
        return this->key(identifier, writes, static_cast<int>(steps.size()), false, key) &&
               carried(key, reads).size() == key.size();
    };
    const int choice = uniform(0, 32);
    // Of 33 equally likely choices, 0 to 8 are played here and 9 to 32 become 0 to 23 of
    // newerMotif(). Choice 20, for example, becomes its run 11.
    if (choice > 8) {
        newerMotif(choice - 9, writer, reader, steps);
        return;
    }
    switch (choice) {
    case 0: {
        // A root set's walk goes on across a removal of a label it passed
        // and a table load that a new label's number brings.
        const int passed = uniform(3, 8);
        r(S::WalkBegin, root, "", passed);
        const std::vector<std::string> walked = m_order.ordered(m_state, root);
        // These are the labels the walk has already passed, at most as many as it was told to
        // read. With 5 passed of 12, the removal takes one of the first five, behind the walk's
        // position.
        std::vector<std::string> behind(walked.begin(), walked.begin() + std::min<long>(passed, long(walked.size())));
        behind = carried(behind, writes);
        if (!behind.empty() && walked.size() > 3)
            w(S::Remove, root, pick(behind));
        w(S::Add, subset, fresh);
        S other = stepOf(reader, S::WalkBegin, subset);
        // The next slot, wrapping from 2 to 0, keeps the first walk open. With the same slot the
        // second walk would replace it, and the WalkMore after it would continue the wrong one.
        other.slot = (slot + 1) % 3;
        other.count = 50;
        read(other, steps);
        r(S::WalkMore, "", "", 50);
        break;
    }
    case 1:
    case 2: {
        // A value iteration holds a block with a new label's number, which
        // then leaves (and maybe comes back with its number).
        const std::string identifier = pick(std::vector<std::string>{"id2d", "iP", "sP"});
        const std::string set = chance(0.5) ? "T0" : "T1";
        const std::string label = "m" + std::to_string(steps.size()) + "_" + set;
        const std::vector<std::string> firsts = carried(carried(m_order.ordered(m_state, "T0"), writes), reads);
        const std::string first = firsts.empty() ? "" : firsts[0];
        r(S::Contains, set, shared(set), 0);
        if (!w(S::Add, set, label) || first.empty())
            break;
        S values = stepOf(writer, S::WriteValues, identifier);
        // The new label goes to the position of its own set, with a partner both sessions can
        // carry in the other. The add stays in the sequence even when no partner is found and the
        // run ends here.
        const S::Key key = set == "T0" ? S::Key{label, shared("T1")} : S::Key{first, label};
        std::string value;
        if (key[0].empty() || key[1].empty() || !this->value(identifier, writes, static_cast<int>(steps.size()), value))
            break;
        // A default value would leave no entry for the iteration to meet, so "0" and "" are
        // replaced by "7".
        values.entries.push_back(S::Entry(key, value == "0" || value.empty() ? "7" : value));
        commit(values, steps);
        // At most two entries are read before the label goes, and IterateMore then finishes the
        // same iteration after the removal.
        r(S::IterateBegin, identifier, "", uniform(0, 2));
        w(S::Remove, chance(0.5) ? set : DemoSchema::set(set).parent, label);
        r(S::IterateMore, "", "", 1000);
        if (chance(0.5)) {
            S again = stepOf(reader, S::ReadTuple, identifier);
            again.key = key;
            read(again, steps);
            w(S::Add, set, label);
            // The value went with its label, so bringing the label back is not enough: the tuple
            // needs a new write before the reader's last reads have something to find.
            values.entries[0].second = "9";
            commit(values, steps);
            r(S::IterateBegin, identifier, "", 1000);
            r(S::Contains, set, label, 0);
            read(again, steps);
        }
        break;
    }
    case 3: {
        // A root set's first walk after a look-up loaded its table only.
        r(S::Contains, root, shared(root), 0);
        if (m_state.sets.at(root).size() > 3)
            w(S::Remove, root, member(root, writes));
        r(S::WalkBegin, root, "", 50);
        break;
    }
    case 4: {
        // A held element whose label leaves and comes back.
        const std::string label = shared(subset);
        if (label.empty())
            break;
        r(S::HoldElement, subset, label, 0);
        r(S::ReadHeld, "", "", 0);
        if (m_state.sets.at(subset).size() <= 3 || !w(S::Remove, chance(0.5) ? root : subset, label))
            break;
        // The held element is read on both sides of each Poll. This covers the time when the
        // reader has not yet been told of the change as well as the time after, first for the
        // removal and then for the return.
        r(S::ReadHeld, "", "", 0);
        r(S::Poll, "", "", 0);
        r(S::ReadHeld, "", "", 0);
        w(S::Add, subset, label);
        r(S::Poll, "", "", 0);
        r(S::ReadHeld, "", "", 0);
        break;
    }
    case 5: {
        // Element values whose label leaves their range.
        const bool scalar = chance(0.4);
        const std::string range = scalar ? "S0" : "T2";
        const std::string label = shared(range);
        S::Key key;
        // For EP a key is needed that both sessions can name; the scalar skips that draw. The size
        // test leaves room for the removal that follows.
        if (label.empty() || m_state.sets.at(range).size() <= 3 ||
            (!scalar && !sharedKey("EP", key)))
            break;
        S write = stepOf(writer, scalar ? S::WriteScalar : S::WriteValues, scalar ? "best" : "EP");
        write.value = label;
        write.entries = scalar ? std::vector<S::Entry>() : std::vector<S::Entry>{S::Entry(key, label)};
        if (!commit(write, steps))
            break;
        S look = stepOf(reader, scalar ? S::ReadScalar : S::ReadTuple, write.target);
        look.key = key;
        read(look, steps);
        // EP's range is T2, a subset of S2, so removing the label from either set takes it out of
        // the range. The reader looks before the removal and after the poll with the same step.
        w(S::Remove, scalar ? "S0" : pick(std::vector<std::string>{"T2", "S2"}), label);
        r(S::Poll, "", "", 0);
        read(look, steps);
        if (!scalar)
            r(S::IterateBegin, "EP", "", 1000);
        break;
    }
    case 7: {
        // A subset emptied or replaced under the reader's kept contents, and
        // filled again.
        const std::string set = chance(0.6) ? subset : "SubInt";
        const std::vector<std::string> before = carried(m_order.ordered(m_state, set), writes);
        r(S::WalkBegin, set, "", 50);
        S replace = stepOf(writer, chance(0.5) ? S::Empty : S::SetLabels, set);
        // Replacing keeps only the last label the writer can carry. The first one, which the
        // reader is asked about below, is then gone unless the set had just that one.
        if (replace.kind == S::SetLabels && !before.empty())
            replace.list.push_back(before.back());
        if (!commit(replace, steps))
            break;
        r(S::Poll, "", "", 0);
        r(S::WalkBegin, set, "", 50);
        const std::vector<std::string> readable = carried(before, reads);
        r(S::Contains, set, readable.empty() ? "" : readable.front(), 0);
        S refill = stepOf(writer, S::SetLabels, set);
        // Puts back the labels the writer could carry at the start. Labels beyond its encoding
        // were not in that list, so the set can come back smaller than it was.
        refill.list = before;
        commit(refill, steps);
        break;
    }
    case 6: {
        // What the reader's encoding cannot carry, among what it can: a
        // label of a subset and its root, a text of sP, read by walks,
        // iterations and by tuple.
        std::vector<std::string> labels;
        for (const std::string& label : kExtraLabels().at(root)) {
            // Wanted are labels the writer can send and the reader cannot represent. When both
            // sessions have the same encoding there are none, and the run goes on with the reads.
            if (EncodedText::carries(writes, label) && !EncodedText::carries(reads, label) &&
                !m_state.sets.at(subset).count(label))
                labels.push_back(label);
        }
        if (!labels.empty())
            w(S::Add, subset, pick(labels));
        S text = stepOf(writer, S::WriteValues, "sP");
        S::Key key;
        const bool keyed = sharedKey("sP", key);
        if (keyed) {
            text.entries.push_back(S::Entry(key, "t\xe2\x82\xac" + std::to_string(steps.size())));
            // The text contains a euro sign, which not every encoding has, so the write is left
            // out for a writer that could not send it. The reader's steps follow in either case.
            if (EncodedText::carries(writes, text.entries[0].second))
                commit(text, steps);
        }
        r(S::WalkBegin, subset, "", 50);
        S other = stepOf(reader, S::WalkBegin, root);
        other.slot = (slot + 1) % 3;
        other.count = 50;
        read(other, steps);
        r(S::IterateBegin, "sP", "", 1000);
        S look = stepOf(reader, S::ReadTuple, "sP");
        look.key = key;
        if (keyed)
            read(look, steps);
        break;
    }
    default: {
        // A subset shrinks and grows back while the reader loads it.
        const std::string set = chance(0.5) ? subset : "SubInt";
        const std::string label = shared(set);
        if (label.empty() || m_state.sets.at(set).size() <= 3)
            break;
        // Two to five rounds, each taking one label out and putting it back. The poll falls
        // between the two changes and the walk after the second, so the reader is told of the
        // smaller set but reads the refilled one.
        for (int round = uniform(2, 5); round > 0; --round) {
            w(S::Remove, set, label);
            r(S::Poll, "", "", 0);
            w(S::Add, set, label);
            r(S::WalkBegin, set, "", 50);
        }
        break;
    }
    }
}

// Works like motif(), with runs that can also involve a second writer and roads that may be
// switched off. Names are built from the step count at the start of the run, not from the growing
// one, so a number stays the same throughout a run.
void SessionsRuleGenerator::newerMotif(int choice, int writer, int reader, std::vector<SessionsRuleStep>& steps)
{
    typedef SessionsRuleStep S;
    const std::string& writes = m_actors[static_cast<size_t>(writer)].encoding;
    const std::string& reads = m_actors[static_cast<size_t>(reader)].encoding;
    const std::string root = pick(std::vector<std::string>{"S0", "S1", "S2"});
    const std::string subset = root == "S0" ? "T0" : root == "S1" ? "T1" : "T2";
    const int slot = uniform(0, 2);
    const int name = static_cast<int>(steps.size());
    // Another writer, where the run has two.
    int other = writer;
    for (size_t a = 0; a < m_actors.size(); ++a) {
        if (m_actors[a].writer && static_cast<int>(a) != writer)
            other = static_cast<int>(a);
    }
    // A label drawn for the writer goes to the other writer too: only where
    // that one's encoding carries it.
    const auto w = [&](int who, S::Kind kind, const std::string& target, const std::string& label) {
        S step = stepOf(who, kind, target);
        step.label = label;
        return !label.empty() && EncodedText::carries(m_actors[static_cast<size_t>(who)].encoding, label) &&
               commit(step, steps);
    };
    // Unlike its counterpart in motif(), this does not skip a read with an empty label, so the
    // runs below make sure of a label before they call it for a kind that needs one.
    const auto r = [&](S::Kind kind, const std::string& target, const std::string& label, int count, int option) {
        S step = stepOf(reader, kind, target);
        step.label = label;
        step.slot = slot;
        step.count = count;
        step.option = option;
        step.ahead = uniform(1, 4);
        read(step, steps);
    };
    const auto shared = [&](const std::string& set) {
        const std::string label = member(set, writes);
        return EncodedText::carries(reads, label) ? label : "";
    };
    const auto sharedKey = [&](const std::string& identifier, S::Key& key) {
        return this->key(identifier, writes, name, false, key) && carried(key, reads).size() == key.size();
    };
    // A held element's reads: its ordinal before or without its label
    // where that road is drawn, else label, ordinal and contains.
    const auto heldRead = [&](int option) { return drawn("heldordinals") ? option : 0; };
    switch (choice) {
    case 0: {
        // A held element of a root set whose label leaves it, asked for its
        // ordinal before (or without) its label, and comes back.
        const std::string label = shared(root);
        if (label.empty() || m_state.sets.at(root).size() <= 3)
            break;
        r(S::HoldElement, root, label, 0, 0);
        r(S::ReadHeld, "", "", 0, heldRead(2));
        if (!w(writer, S::Remove, chance(0.5) ? root : subset, label))
            break;
        r(S::Poll, "", "", 0, 0);
        r(S::ReadHeld, "", "", 0, heldRead(2));
        r(S::ReadHeld, "", "", 0, heldRead(1));
        S back = stepOf(writer, S::Add, chance(0.5) ? root : subset);
        back.label = label;
        // The label comes back in the other ASCII case whenever it has letters, so the held
        // element has to be matched with a label spelled differently from the one it was set with.
        back.cased = hasAsciiLetter(label);
        commit(back, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::ReadHeld, "", "", 0, heldRead(2));
        break;
    }
    case 1: {
        // An identifier's count across a change report.
        const std::string identifier = pick(kIdentifiers);
        r(S::Cardinality, identifier, "", 0, 0);
        S values = stepOf(writer, S::WriteValues, identifier);
        S::Key key;
        std::string value;
        if (!this->key(identifier, writes, name, false, key) || !this->value(identifier, writes, name, value))
            break;
        // A value where there was none, or none where there was one.
        const std::string held = SessionsRuleModel::valueAt(m_state, identifier, key);
        const std::string none = DemoSchema::defaultText(DemoSchema::identifier(identifier).kind);
        // Turns the entry over so that the count has to move by one. If the tuple holds nothing,
        // the drawn value goes in, with "7" or "t7" in place of a default; if it holds something,
        // the default goes in and clears it.
        values.entries.push_back(S::Entry(key, held == none ? (value == none ? (none == "0" ? "7" : "t7") : value) : none));
        if (!commit(values, steps))
            break;
        r(S::Cardinality, identifier, "", 0, 0);
        r(S::Poll, "", "", 0, 0);
        r(S::Cardinality, identifier, "", 0, 0);
        r(S::Cardinality, chance(0.5) ? "best" : subset, "", 0, 0);
        break;
    }
    case 2: {
        // The element scalar whose label leaves its range.
        const std::string label = shared("S0");
        if (label.empty() || m_state.sets.at("S0").size() <= 3)
            break;
        S write = stepOf(writer, S::WriteScalar, "best");
        write.value = label;
        // When the scalar already has this label, no write is made and the run goes on. Otherwise
        // the write has to be accepted first, or the later removal would not touch the scalar's
        // value.
        if (m_state.scalars.at("best") != label && !commit(write, steps))
            break;
        r(S::ReadScalar, "best", "", 0, 0);
        r(S::Cardinality, "best", "", 0, 0);
        r(S::Poll, "", "", 0, 0);
        // Seven in ten removals take the label out of S0, the scalar's range. The others take it
        // out of T0 only, where it remains a member of S0.
        w(writer, S::Remove, chance(0.7) ? "S0" : "T0", label);
        r(S::Poll, "", "", 0, 0);
        r(S::ReadScalar, "best", "", 0, 0);
        r(S::Cardinality, "best", "", 0, 0);
        break;
    }
    case 3: {
        // A value iteration across a change report of its identifier.
        const std::string identifier = pick(std::vector<std::string>{"iP", "sP", "P", "EP"});
        S begin = stepOf(reader, S::IterateBegin, identifier);
        begin.slot = uniform(0, 1);
        begin.ahead = uniform(1, 3);
        // Stops after one to three entries, so the iteration is still open when the poll reports
        // the change. IterateMore then asks for up to 1000 in the same slot.
        begin.count = uniform(1, 3);
        read(begin, steps);
        S values = stepOf(writer, S::WriteValues, identifier);
        S::Entry entry;
        if (!this->key(identifier, writes, name, false, entry.first) ||
            !this->value(identifier, writes, name, entry.second))
            break;
        values.entries.push_back(entry);
        commit(values, steps);
        read(stepOf(reader, S::Poll, ""), steps);
        S more = stepOf(reader, S::IterateMore, "");
        more.slot = begin.slot;
        more.count = 1000;
        read(more, steps);
        break;
    }
    case 4: {
        // Labels in the other ASCII case: one added back, looked up, held,
        // read by tuple and removed so.
        std::string label = removed(subset, writes);
        if (label.empty() || !hasAsciiLetter(label) || !EncodedText::carries(reads, label))
            break;
        S add = stepOf(writer, S::Add, subset);
        add.label = label;
        add.cased = true;
        if (!commit(add, steps))
            break;
        // This step is kept and appended a second time after the removal, so the same question in
        // the same spelling is asked while the label is there and once it is gone.
        S look = stepOf(reader, S::Contains, chance(0.5) ? subset : root);
        look.label = label;
        look.cased = true;
        read(look, steps);
        S held = stepOf(reader, S::HoldElement, root);
        held.label = label;
        held.cased = true;
        held.slot = slot;
        read(held, steps);
        r(S::ReadHeld, "", "", 0, heldRead(uniform(0, 2)));
        S::Key key;
        // iP runs over T0 and T1, so a label from T2 has no place in its key and this part is left
        // out. Otherwise the label replaces position 0 or 1 according to its subset.
        if (subset != "T2" && sharedKey("iP", key)) {
            key[subset == "T0" ? 0 : 1] = label;
            S values = stepOf(writer, S::WriteValues, "iP");
            values.entries.push_back(S::Entry(key, std::to_string(uniform(1, 9))));
            values.cased = true;
            commit(values, steps);
            S byTuple = stepOf(reader, S::ReadTuple, "iP");
            byTuple.key = key;
            byTuple.cased = true;
            read(byTuple, steps);
        }
        S gone = stepOf(writer, S::Remove, chance(0.5) ? subset : root);
        gone.label = label;
        gone.cased = true;
        commit(gone, steps);
        read(look, steps);
        break;
    }
    case 5: {
        // A subset another session empties: its count after the change
        // report is 0, and nothing of its old contents answers after it.
        const std::string set = chance(0.6) ? subset : "SubInt";
        const std::vector<std::string> before = carried(carried(m_order.ordered(m_state, set), writes), reads);
        if (before.empty())
            break;
        r(S::WalkBegin, set, "", 50, 0);
        // Empty has no label, and the w helper refuses steps without one, so it goes to commit()
        // directly. If it is refused the run ends, because the reads after it make sense only for
        // an emptied set.
        if (!commit(stepOf(writer, S::Empty, set), steps))
            break;
        r(S::Poll, "", "", 0, 0);
        r(S::Cardinality, set, "", 0, 0);
        r(S::Contains, set, before.front(), 0, 0);
        S hold = stepOf(reader, S::HoldElement, set);
        hold.label = before.back();
        hold.slot = slot;
        read(hold, steps);
        r(S::WalkBegin, set, "", 50, 0);
        S refill = stepOf(writer, S::SetLabels, set);
        refill.list = before;
        commit(refill, steps);
        break;
    }
    case 6: {
        // A writer's tuple holding a label new to the host across the
        // flush that numbers it, written through again.
        const std::string identifier = pick(std::vector<std::string>{"iP", "id2d", "sP", "EP"});
        S held = stepOf(writer, S::WriteHeld, identifier);
        held.slot = uniform(0, 1);
        if (!this->key(identifier, writes, name, false, held.key) ||
            !this->value(identifier, writes, name, held.value))
            break;
        // The drawn first label is thrown away for a new one such as "h40", so only the second
        // still has to be one the reader can carry.
        held.key[0] = "h" + std::to_string(name);
        if (!EncodedText::carries(reads, held.key[1]) || !commit(held, steps))
            break;
        S look = stepOf(reader, S::ReadTuple, identifier);
        look.key = held.key;
        read(look, steps);
        // Option 1 writes through the same tuple again, after the first write has given its new
        // label a number. The value is drawn with another index, so that texts differ between the
        // two writes.
        held.option = 1;
        if (!this->value(identifier, writes, name + 1, held.value))
            break;
        commit(held, steps);
        read(look, steps);
        break;
    }
    case 7: {
        // A list that replaces a set beyond one call (a writer with small
        // calls), read whole in several chunks.
        int small = -1;
        for (size_t a = 0; a < m_actors.size(); ++a) {
            if (m_actors[a].writer && m_actors[a].small)
                small = static_cast<int>(a);
        }
        if (small < 0)
            break;
        std::vector<std::string> members = m_order.ordered(m_state, "SubInt");
        // Fills SubInt only when it is not already large, with 1400 consecutive integers starting
        // between 41 and 200, and asks for the order again because the commit changed it.
        if (members.size() < 1300) {
            S grow = stepOf(small, S::AppendLabels, "SubInt");
            const int first = uniform(41, 200);
            for (int i = 0; i < 1400; ++i)
                grow.list.push_back(std::to_string(first + i));
            commit(grow, steps);
            members = m_order.ordered(m_state, "SubInt");
        }
        S replace = stepOf(small, S::SetLabels, "SubInt");
        for (const std::string& label : members) {
            if (chance(0.9))
                replace.list.push_back(label);
        }
        // The added integers lie between 2000 and 3000, above all that this generator appends (at
        // most 1699), so the replacement brings in new labels as well as dropping about a tenth of
        // the old ones.
        for (int i = uniform(1, 30); i > 0; --i)
            replace.list.push_back(std::to_string(uniform(2000, 3000)));
        std::shuffle(replace.list.begin(), replace.list.end(), m_random);
        r(S::WalkBegin, "SubInt", "", uniform(3, 50), 0);
        commit(replace, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::Cardinality, "SubInt", "", 0, 0);
        r(S::WalkBegin, "SubInt", "", 2000, 0);
        break;
    }
    case 8: {
        // A writer from its kept copies meets the other writer's changes:
        // a write at a label the other removed (refused), a remove of a
        // label the other removed and added back, an empty of a set its
        // copy counts empty.
        if (other == writer || !drawn("stale"))
            break;
        const std::string label = member("T1", writes);
        S::Key key;
        if (label.empty() || m_state.sets.at("T1").size() <= 3 || !this->key("iP", writes, name, false, key))
            break;
        key[1] = label;
        // This read makes the writer load its own copy of T1 before the other session changes the
        // set. Without it there would be no outdated copy for the stale steps below to work from.
        S look = stepOf(writer, S::Contains, "T1");
        look.label = label;
        read(look, steps);
        if (!w(other, S::Remove, "T1", label))
            break;
        S stale = stepOf(writer, S::WriteValues, "iP");
        stale.entries.push_back(S::Entry(key, std::to_string(uniform(1, 9))));
        stale.stale = true;
        commit(stale, steps);
        w(other, S::Add, "T1", label);
        S gone = stepOf(writer, S::Remove, "T1");
        gone.label = label;
        gone.stale = true;
        gone.cased = chance(0.3) && hasAsciiLetter(label);
        commit(gone, steps);
        if (chance(0.5)) {
            S count = stepOf(writer, S::Cardinality, "T2");
            read(count, steps);
            S empty = stepOf(other, S::Empty, "T2");
            commit(empty, steps);
            // One label goes back into T2 after the other session emptied it, so the stale empty
            // that follows finds a member on the host that the writer's copy does not show.
            w(other, S::Add, "T2", member("S2", writes));
            S again = stepOf(writer, S::Empty, "T2");
            again.stale = true;
            commit(again, steps);
        }
        r(S::Poll, "", "", 0, 0);
        r(S::WalkBegin, "T1", "", 50, 0);
        break;
    }
    case 9: {
        // A whole-array write over a domain another session changed, with
        // a set insert pending: the writer walked T1 before the other's
        // change, and where the insert is pending in T0, the array's first
        // domain set, the call reads T1 as the writer's copy shows it and
        // T0 after the flush the insert needs (which drops that copy), so
        // T0 is walked only after the call (count 1).
        if (!drawn("array"))
            break;
        const std::string gone = member("T1", writes);
        if (gone.empty() || m_state.sets.at("T1").size() <= 3)
            break;
        const bool walked = chance(0.6);
        if (walked) {
            S look = stepOf(writer, S::WalkBegin, "T1");
            look.slot = uniform(0, 2);
            look.count = 50;
            read(look, steps);
        } else {
            read(stepOf(writer, S::Cardinality, "T1"), steps);
        }
        w(other, S::Remove, "T1", gone);
        w(other, S::Add, "T1", outsider("T1", writes, name));
        S array = stepOf(writer, S::WriteArray, "");
        // Only the kind is set beforehand; drawWriter() chooses the target, the list and the
        // entries from the state after the other session's changes. If it cannot, the run ends
        // with those changes in place.
        if (!drawWriter(name, m_actors[static_cast<size_t>(writer)], array))
            break;
        // Narrows the case to arrays over T0 and T1 as a whole: P and EP are left out, and so is
        // an array with a fixed first label. For the rest, the pending insert is moved to T0.
        if (walked && array.label.empty() && array.target != "P" && array.target != "EP") {
            const std::string added = outsider("T0", writes, name);
            if (!added.empty()) {
                array.extra = "T0";
                array.extraLabel = added;
                array.count = 1;
                State shown = SessionsRuleModel::applied(m_state, [&] {
                    S add = stepOf(writer, S::Add, "T0");
                    add.label = added;
                    return add;
                }());
                std::vector<std::vector<std::string> > domains;
                for (const std::string& domain : DemoSchema::identifier(array.target).domains)
                    domains.push_back(m_order.ordered(shown, domain));
                // The entries drawn earlier did not know of this insert. They are computed again
                // from the state with the label added, or the array would lack the new label's
                // line.
                array.entries = SessionsRuleModel::wholeArray(array.target, "", domains, name, array.option == 1,
                                                              array.list);
            }
        }
        array.stale = other != writer || chance(0.5);
        commit(array, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::IterateBegin, array.target, "", 1000, 0);
        break;
    }
    case 10: {
        // A label that left the element scalar's or EP's range added back
        // and written as the value at once.
        if (!drawn("addwrite"))
            break;
        const bool scalar = chance(0.6);
        // Removing the label from S2 also takes it out of T2, EP's range. The step after it adds
        // it to T2 and uses it as a value at once.
        const std::string range = scalar ? "S0" : "S2";
        const std::string label = shared(range);
        if (label.empty() || m_state.sets.at(range).size() <= 3)
            break;
        if (!w(chance(0.5) ? other : writer, S::Remove, range, label))
            break;
        S back = stepOf(writer, S::AddAndWrite, scalar ? pick(std::vector<std::string>{"S0", "T0"}) : "T2");
        back.label = label;
        back.value = scalar ? "best" : "EP";
        back.option = scalar && chance(0.5) ? 1 : 0;
        back.cased = chance(0.3) && hasAsciiLetter(label);
        if (!scalar && !sharedKey("EP", back.key))
            break;
        commit(back, steps);
        r(S::Poll, "", "", 0, 0);
        if (scalar)
            r(S::ReadScalar, "best", "", 0, 0);
        else
            r(S::IterateBegin, "EP", "", 1000, 0);
        break;
    }
    case 11: {
        // Reads by the tuples an iteration hands out, of labels the
        // reader's kept contents lack: again by the tuple, and joined.
        if (!drawn("bytuple"))
            break;
        const std::string known = shared("T0");
        r(S::Contains, "T0", known.empty() ? "one" : known, 0, 0);
        const std::string fresh = "x" + std::to_string(name);
        const std::string partner = shared("T1");
        if (partner.empty() || !w(writer, S::Add, "T0", fresh))
            break;
        // Both identifiers get a value at the same new tuple, so a join of the two has at least
        // this one to meet.
        for (const std::string& identifier : {std::string("id2d"), std::string("iP")}) {
            S values = stepOf(writer, S::WriteValues, identifier);
            values.entries.push_back(S::Entry(S::Key{fresh, partner}, identifier == "iP" ? "5" : "5.5"));
            commit(values, steps);
        }
        S begin = stepOf(reader, S::IterateBegin, "id2d");
        begin.slot = uniform(0, 1);
        begin.ahead = uniform(1, 12);
        begin.count = 1000;
        begin.option = 1;
        if (chance(0.5)) {
            // Stops after a single entry so that the join and the reads after it work on an
            // iteration that is still open. The other half of the runs reads it to the end in one
            // step.
            begin.count = 1;
            read(begin, steps);
            S join = stepOf(reader, S::Join, pick(kJoinable));
            join.slot = begin.slot;
            read(join, steps);
            S more = stepOf(reader, S::IterateMore, "");
            more.slot = begin.slot;
            more.count = 1000;
            more.option = 1;
            read(more, steps);
        } else {
            read(begin, steps);
        }
        break;
    }
    case 12: {
        // Ordinals during a root set's walk across removals and a table
        // load a new number brings, and of held root-set elements.
        if (!drawn("walkordinals"))
            break;
        const std::vector<std::string> order = carried(m_order.ordered(m_state, root), reads);
        // With eight labels or more, the held one, second from the end, has index 6 or higher,
        // while the removals below take indexes 0 to 5. The held element therefore keeps its label
        // and only its position can move.
        if (order.size() < 8)
            break;
        r(S::WalkBegin, root, "", uniform(2, 4), 1);
        S hold = stepOf(reader, S::HoldElement, root);
        hold.label = order[order.size() - 2];
        hold.slot = slot;
        read(hold, steps);
        r(S::ReadHeld, "", "", 0, heldRead(2));
        for (int i = 0; i < 2; ++i) {
            const std::string label = order[static_cast<size_t>(uniform(0, 5))];
            if (EncodedText::carries(writes, label))
                w(writer, S::Remove, root, label);
        }
        S insert = stepOf(writer, S::InsertValue, subset == "T2" ? "P" : "iP");
        if (!this->key(insert.target, writes, name, false, insert.key))
            break;
        const size_t at = subset == "T0" ? 0 : subset == "T1" ? 1 : 2;
        // The insert names a label that does not exist yet, at the position that belongs to the
        // chosen subset. For T2 that is the third position of P, which is why P is used there and
        // iP otherwise.
        insert.key[at] = "m" + std::to_string(name) + "_" + subset;
        insert.value = insert.target == "P" ? "2.5" : "3";
        commit(insert, steps);
        S iterate = stepOf(reader, S::IterateBegin, insert.target);
        iterate.slot = uniform(0, 1);
        iterate.ahead = 12;
        iterate.count = 1000;
        read(iterate, steps);
        r(S::WalkMore, "", "", 50, 1);
        r(S::ReadHeld, "", "", 0, heldRead(2));
        r(S::Poll, "", "", 0, 0);
        r(S::ReadHeld, "", "", 0, heldRead(2));
        break;
    }
    case 14: {
        // A view's empty after the view's count (or the identifier's empty,
        // which views count as 0), with another session's writes into its
        // part between, from the writer's kept copies: the empty reaches the
        // host whatever count the view keeps.
        const std::string identifier = pick(std::vector<std::string>{"id2d", "iP", "sP"});
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        const std::string label = member(shape.domains[0], writes);
        const std::string partner = member(shape.domains[1], m_actors[static_cast<size_t>(other)].encoding);
        // Two sessions write under this label, so both encodings must carry it. The partner was
        // already drawn for the other session, the only one that names it.
        if (label.empty() || partner.empty() || !EncodedText::carries(m_actors[static_cast<size_t>(other)].encoding, label))
            break;
        const int viewSlot = uniform(0, 1);
        if (chance(0.3))
            commit(stepOf(writer, S::EmptyData, identifier), steps);
        S count = stepOf(writer, S::EmptyData, identifier);
        count.label = label;
        // The count and the later empty use the same slot and label, so both go through one view.
        // That is what lets the count kept from the first step be out of date at the second.
        count.slot = viewSlot;
        count.option = chance(0.6) ? 2 : 1;
        if (!commit(count, steps))
            break;
        S values = stepOf(other, S::WriteValues, identifier);
        values.entries.push_back(S::Entry(S::Key{label, partner}, shape.kind == DemoSchema::Text ? "t" + std::to_string(name)
                                                                                                  : "5"));
        commit(values, steps);
        S empty = stepOf(writer, S::EmptyData, identifier);
        empty.label = label;
        empty.slot = viewSlot;
        empty.stale = drawn("stale");
        commit(empty, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::IterateBegin, identifier, "", 1000, 0);
        break;
    }
    case 15: {
        // A subset counted 0, then filled by another session: the count
        // loaded nothing, so the first walk, membership test and read by
        // tuple ask the host.
        const std::string set = chance(0.6) ? subset : "SubInt";
        // The identifier is chosen so that the set is one of its domains: iX for SubInt, P for T2
        // and iP for T0 and T1. The key below can then contain one of the labels just added.
        const std::string identifier = set == "SubInt" ? "iX" : set == "T2" ? "P" : "iP";
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        if (!m_state.sets.at(set).empty() && !commit(stepOf(writer, S::Empty, set), steps))
            break;
        const int filler = chance(0.5) ? other : writer;
        const std::string& fills = m_actors[static_cast<size_t>(filler)].encoding;
        if (chance(0.3))
            r(S::Poll, "", "", 0, 0);
        r(S::Cardinality, set, "", 0, 0);
        if (chance(0.4))
            read(stepOf(writer, S::Cardinality, set), steps);
        std::vector<std::string> added;
        for (int i = 0; i < 2; ++i) {
            const std::string label = outsider(set, fills, name * 10 + i);
            if (!label.empty() && EncodedText::carries(reads, label) && w(filler, S::Add, set, label))
                added.push_back(label);
        }
        if (added.empty())
            break;
        S::Key key;
        bool keyed = true;
        for (const std::string& domain : shape.domains) {
            const std::string label = domain == set ? added.front() : member(domain, fills);
            // A failed position does not end the loop; keyed just stays false from then on, and
            // the write and the read by tuple are left out while the reads of the set still
            // happen.
            keyed = keyed && !label.empty() && EncodedText::carries(reads, label);
            key.push_back(label);
        }
        if (keyed) {
            S values = stepOf(filler, S::WriteValues, identifier);
            values.entries.push_back(S::Entry(key, shape.kind == DemoSchema::Double ? "4.5" : "4"));
            commit(values, steps);
        }
        // Picks which read comes first after the filling: a walk, a membership test, or neither.
        // With neither, the read by tuple is the first to touch the set's contents.
        const int look = uniform(0, 2);
        if (look == 0)
            r(S::WalkBegin, set, "", 50, 0);
        else if (look == 1)
            r(S::Contains, set, added.back(), 0, 0);
        if (keyed) {
            S byTuple = stepOf(reader, S::ReadTuple, identifier);
            byTuple.key = key;
            read(byTuple, steps);
        }
        r(S::WalkBegin, set, "", 50, 0);
        break;
    }
    case 16: {
        // Writes the host refuses (their label left the domain set since
        // the writer's copy was loaded) sent with flush(), then at once a
        // whole array, a read, another identifier's empty or a count: each
        // does its own work, and the refusal is reported once.
        if (other == writer || !drawn("stale"))
            break;
        const std::string identifier = pick(std::vector<std::string>{"id2d", "iP", "sP", "P"});
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        const std::string set = shape.domains[0];
        const std::string gone = member(set, writes);
        if (gone.empty() || m_state.sets.at(set).size() <= 3)
            break;
        S look = stepOf(writer, chance(0.7) ? S::WalkBegin : S::Contains, set);
        look.label = gone;
        look.slot = uniform(0, 2);
        look.count = 50;
        read(look, steps);
        if (!w(other, S::Remove, chance(0.7) ? set : DemoSchema::set(set).parent, gone))
            break;
        S send = stepOf(writer, S::SendThen, identifier);
        S::Entry entry;
        if (!this->key(identifier, writes, name, false, entry.first) ||
            !this->value(identifier, writes, name, entry.second))
            break;
        // Puts the removed label into an otherwise ordinary key. The writer's copy still shows it,
        // so the writer sends the entry, and the host no longer has the label.
        entry.first[0] = gone;
        if (entry.second == DemoSchema::defaultText(shape.kind))
            entry.second = shape.kind == DemoSchema::Text ? "t" + std::to_string(name) : "6";
        send.entries.push_back(entry);
        S::Entry kept;
        // Six times in ten a second, ordinary entry is tried alongside, so that one send can hold
        // both an entry the host turns down and one it can take.
        if (chance(0.6) && this->key(identifier, writes, name, false, kept.first) &&
            this->value(identifier, writes, name + 1, kept.second))
            send.entries.push_back(kept);
        send.count = static_cast<int>(send.entries.size());
        send.option = uniform(0, 3);
        send.value = std::to_string(name);
        send.stale = true;
        if (send.option == 1) {
            std::vector<S::Key> keys;
            for (const auto& e : m_state.entries[identifier]) {
                if (carried(e.first, writes).size() == e.first.size())
                    keys.push_back(e.first);
            }
            if (keys.empty())
                send.option = 3;
            else
                send.key = pick(keys);
        } else if (send.option == 2) {
            send.extra = pick(std::vector<std::string>{"iP", "id2d", "sP", "EP"});
        }
        commit(send, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::IterateBegin, identifier, "", 1000, 0);
        break;
    }
    case 17: {
        // Writes from the writer's kept copies naming members another
        // session added since: by label, as element values, in a whole
        // array of element values.
        if (other == writer || !drawn("stale"))
            break;
        const std::string identifier = pick(std::vector<std::string>{"id2d", "iP", "EP", "sP"});
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        const size_t at = static_cast<size_t>(uniform(0, 1));
        const std::string set = shape.domains[at];
        S look = stepOf(writer, S::WalkBegin, set);
        look.slot = uniform(0, 2);
        look.count = 50;
        read(look, steps);
        // EP is the only one of the four with a range. The membership test makes the writer load
        // that set too, before the other session adds a label to it.
        if (!shape.range.empty()) {
            S range = stepOf(writer, S::Contains, shape.range);
            range.label = member(shape.range, writes);
            if (!range.label.empty())
                read(range, steps);
        }
        const std::string added = outsider(set, writes, name);
        if (!w(other, S::Add, set, added))
            break;
        std::string value;
        if (!this->value(identifier, writes, name, value))
            break;
        if (!shape.range.empty() && chance(0.6)) {
            const std::string label = outsider(shape.range, writes, name + 1);
            if (w(other, S::Add, shape.range, label))
                value = label;
        }
        if (value == DemoSchema::defaultText(shape.kind))
            value = shape.kind == DemoSchema::Text ? "t" + std::to_string(name) : "8";
        S::Key key;
        if (!this->key(identifier, writes, name, false, key))
            break;
        // The key was drawn as if nothing special had happened, and the label the other session
        // just added then takes the chosen position. The writer's copy, loaded by the walk above,
        // does not show it.
        key[at] = added;
        if (shape.kind == DemoSchema::Element && chance(0.3) && drawn("array")) {
            S array = stepOf(writer, S::WriteArray, identifier);
            array.list = {value, member(shape.range, writes)};
            // The second label only joins in when it exists and differs from the value, so the
            // list is one or two distinct labels long.
            if (array.list.back().empty() || array.list.back() == value)
                array.list.pop_back();
            array.value = std::to_string(name);
            array.stale = true;
            std::vector<std::vector<std::string> > domains;
            for (const std::string& domain : shape.domains)
                domains.push_back(m_order.ordered(m_state, domain));
            array.entries = SessionsRuleModel::wholeArray(identifier, "", domains, name, false, array.list);
            commit(array, steps);
        } else {
            S write = stepOf(writer, S::WriteValues, identifier);
            write.entries.push_back(S::Entry(key, value));
            write.stale = true;
            write.cased = casedChance(key);
            commit(write, steps);
        }
        r(S::Poll, "", "", 0, 0);
        S byTuple = stepOf(reader, S::ReadTuple, identifier);
        byTuple.key = key;
        // The reader asks for the tuple only when it can name all of its labels; otherwise the run
        // ends with the poll.
        if (carried(key, reads).size() == key.size())
            read(byTuple, steps);
        break;
    }
    case 18: {
        // A remove, from the writer's kept copy, of an element another
        // session added since: it reaches the host.
        if (other == writer || !drawn("stale"))
            break;
        const std::string set = chance(0.7) ? subset : "SubInt";
        // The walk or the count comes before the other session's add, so the writer's copy lacks
        // the very label it is then told to remove.
        S look = stepOf(writer, chance(0.6) ? S::WalkBegin : S::Cardinality, set);
        look.slot = uniform(0, 2);
        look.count = 50;
        read(look, steps);
        const std::string added = outsider(set, writes, name);
        if (!w(other, S::Add, set, added))
            break;
        S gone = stepOf(writer, S::Remove, set);
        gone.label = added;
        gone.stale = true;
        gone.cased = chance(0.3) && hasAsciiLetter(added);
        commit(gone, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::WalkBegin, set, "", 50, 0);
        break;
    }
    case 19: {
        // A subset's empty from the writer's kept copy of it, emptied (its
        // count 0), after another session added to it: it reaches the host.
        if (other == writer || !drawn("stale"))
            break;
        const std::string set = chance(0.6) ? subset : "SubInt";
        const std::vector<std::string> before = carried(m_order.ordered(m_state, set), writes);
        // The set has to be empty before the writer looks at it. If it has members, one of the two
        // sessions empties it first, and the run stops if that is refused.
        if (!m_state.sets.at(set).empty() && !commit(stepOf(chance(0.5) ? other : writer, S::Empty, set), steps))
            break;
        S look = stepOf(writer, chance(0.7) ? S::WalkBegin : S::Contains, set);
        look.label = before.empty() ? outsider(set, writes, name) : before.front();
        look.slot = uniform(0, 2);
        look.count = 50;
        if (!look.label.empty())
            read(look, steps);
        const std::string added = outsider(set, writes, name + 1);
        if (!w(other, S::Add, set, added))
            break;
        S empty = stepOf(writer, S::Empty, set);
        empty.stale = true;
        commit(empty, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::WalkBegin, set, "", 50, 0);
        // Gives the set its earlier labels back, so that later steps have something to work with.
        // A set of two or fewer is left as the run made it.
        if (before.size() > 2) {
            S refill = stepOf(writer, S::SetLabels, set);
            refill.list = before;
            commit(refill, steps);
        }
        break;
    }
    case 20: {
        // A read by tuple of a label another session added to a subset the
        // reader walks: the read loads the contents again, and the walk
        // goes out of date or shows one state.
        const std::string identifier = pick(std::vector<std::string>{"id2d", "iP", "sP"});
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        const size_t at = static_cast<size_t>(uniform(0, 1));
        const std::string set = shape.domains[at];
        const std::vector<std::string> order = carried(carried(m_order.ordered(m_state, set), writes), reads);
        // The walk reads at most three labels, so with four or more there is something left when
        // the read by tuple comes in between. The removal, when drawn, takes one of the first two.
        if (order.size() < 4)
            break;
        r(S::WalkBegin, set, "", uniform(1, 3), 0);
        if (chance(0.6))
            w(writer, S::Remove, set, order[static_cast<size_t>(uniform(0, 1))]);
        const std::string added = outsider(set, writes, name);
        if (added.empty() || !EncodedText::carries(reads, added) || !w(writer, S::Add, set, added))
            break;
        S::Key key;
        if (!sharedKey(identifier, key))
            break;
        key[at] = added;
        S values = stepOf(writer, S::WriteValues, identifier);
        values.entries.push_back(S::Entry(key, shape.kind == DemoSchema::Text ? "t" + std::to_string(name) : "3"));
        commit(values, steps);
        S byTuple = stepOf(reader, chance(0.7) ? S::ReadTuple : S::HoldTuple, identifier);
        byTuple.key = key;
        byTuple.slot = (slot + 1) % 3;
        read(byTuple, steps);
        r(S::WalkMore, "", "", 50, 0);
        break;
    }
    case 21: {
        // An element's and a tuple's setters naming a label another session
        // added after the reader loaded the label table: the setter looks
        // for it in the host's table.
        const std::string known = shared(subset);
        r(S::Contains, chance(0.5) ? subset : root, known.empty() ? "one" : known, 0, 0);
        const std::string fresh = "e" + std::to_string(name) + "_" + subset;
        if (!w(writer, S::Add, subset, fresh))
            break;
        S hold = stepOf(reader, S::HoldElement, chance(0.7) ? subset : root);
        hold.label = fresh;
        hold.slot = slot;
        // The made-up name starts with a letter, so it has another case and needs no test before
        // this draw.
        hold.cased = chance(0.3);
        read(hold, steps);
        r(S::ReadHeld, "", "", 0, 0);
        const std::string identifier = subset == "T2" ? "P" : "id2d";
        S::Key key;
        if (sharedKey(identifier, key)) {
            // Puts the new label where its subset belongs: first for T0 and second for T1 in id2d,
            // third for T2 in P.
            key[subset == "T0" ? 0 : subset == "T1" ? 1 : 2] = fresh;
            S tuple = stepOf(reader, S::HoldTuple, identifier);
            tuple.key = key;
            tuple.slot = (slot + 1) % 3;
            read(tuple, steps);
        }
        break;
    }
    case 22: {
        // A domain set the reader closed while an identifier over it stays
        // open: the library keeps the set, and a change report lists it no
        // more.
        const std::string identifier = pick(std::vector<std::string>{"id2d", "iP", "P", "iX"});
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        const std::string set = shape.domains[static_cast<size_t>(uniform(0, 1))];
        r(chance(0.5) ? S::Open : S::WalkBegin, set, "", 50, 0);
        r(chance(0.5) ? S::Open : S::IterateBegin, identifier, "", 1000, 0);
        // Or closed within the poll, after the procedure's change query
        // found the other session's change of it.
        const bool within = chance(0.5);
        if (!within)
            r(S::Close, set, "", 0, 0);
        // A set with three members or fewer always gets an add, so a removal cannot empty it.
        // Larger ones get an add or a removal with equal chance.
        if (chance(0.5) || m_state.sets.at(set).size() <= 3) {
            w(writer, S::Add, set, outsider(set, writes, name));
        } else {
            w(writer, S::Remove, set, member(set, writes));
        }
        r(S::Poll, within ? set : "", "", 0, 0);
        if (chance(0.5))
            r(S::Cardinality, set, "", 0, 0);
        break;
    }
    case 23: {
        // A whole array of element values, from the writer's kept copy of
        // the range, naming a label another session added to the range and
        // one it removed.
        if (!drawn("array"))
            break;
        S look = stepOf(writer, S::WalkBegin, "T2");
        look.slot = uniform(0, 2);
        look.count = 50;
        read(look, steps);
        S array = stepOf(writer, S::WriteArray, "EP");
        const std::string added = outsider("T2", writes, name);
        if (w(other, S::Add, "T2", added))
            array.list.push_back(added);
        const std::string gone = member("T2", writes);
        // The label taken away must differ from the one just added, since otherwise the list would
        // name it twice and the new member would be gone before the array is written.
        if (m_state.sets.at("T2").size() > 3 && gone != added && w(other, S::Remove, "T2", gone))
            array.list.push_back(gone);
        const std::string kept = member("T2", writes);
        if (!kept.empty() && std::find(array.list.begin(), array.list.end(), kept) == array.list.end())
            array.list.push_back(kept);
        if (array.list.empty())
            break;
        array.value = std::to_string(name);
        array.option = chance(0.3) ? 1 : 0;
        array.stale = other != writer || chance(0.5);
        std::vector<std::vector<std::string> > domains;
        for (const std::string& domain : DemoSchema::identifier("EP").domains) {
            domains.push_back(m_order.ordered(m_state, domain));
            if (domains.back().empty() || carried(domains.back(), writes).size() != domains.back().size())
                domains.clear();
        }
        if (domains.size() != 2)
            break;
        array.entries = SessionsRuleModel::wholeArray("EP", "", domains, name, array.option == 1, array.list);
        commit(array, steps);
        r(S::Poll, "", "", 0, 0);
        r(S::IterateBegin, "EP", "", 1000, 0);
        break;
    }
    // newerMotif() is called with 0 to 23, and 13 is the one value without a case of its own, so
    // it ends up here.
    default: {
        // A count or contents the session never asked for nor loaded since
        // it opened the object answers the host's now.
        if (!drawn("fresh"))
            break;
        const std::string target = pick(std::vector<std::string>{subset, "SubInt", "iP", "id2d"});
        r(S::Open, target, "", 0, 0);
        if (DemoSchema::isSet(target)) {
            const std::string label = outsider(target, writes, name);
            w(writer, S::Add, target, label);
        } else {
            S values = stepOf(writer, S::WriteValues, target);
            S::Entry entry;
            if (!this->key(target, writes, name, false, entry.first))
                break;
            // Turns the entry over: an empty one gets "4" and a filled one goes back to "0". The
            // host's count changes by one either way, after the reader opened the object.
            entry.second = SessionsRuleModel::valueAt(m_state, target, entry.first) == "0" ? "4" : "0";
            values.entries.push_back(entry);
            commit(values, steps);
        }
        r(DemoSchema::isSet(target) && chance(0.5) ? S::WalkBegin : S::Cardinality, target, "", 50, 0);
        break;
    }
    }
}

// Gives about count steps, in the order they are to be carried out. A scripted run is not cut
// short, so the result can be longer; many rejected draws can make it shorter. At least one actor
// is needed, because pick() has nothing to choose from otherwise.
std::vector<SessionsRuleStep> SessionsRuleGenerator::draw(int count)
{
    std::vector<int> writers;
    std::vector<int> readers;
    for (size_t a = 0; a < m_actors.size(); ++a)
        (m_actors[a].writer ? writers : readers).push_back(static_cast<int>(a));
    const auto kindOf = [this](const std::vector<std::pair<SessionsRuleStep::Kind, int> >& weights) {
        int total = 0;
        for (const auto& w : weights)
            total += w.second;
        // Goes through the weights and subtracts as it goes. For a writer, a roll of 25 passes Add
        // (22), leaves 3, and stops at Remove (18). The roll is below the total, so the return
        // after the loop is only there to complete the function.
        int roll = uniform(0, total - 1);
        for (const auto& w : weights) {
            if (roll < w.second)
                return w.first;
            roll -= w.second;
        }
        return weights.front().first;
    };
    std::vector<SessionsRuleStep> steps;
    // index counts attempts and steps.size() counts results. The limit of twenty attempts per
    // wanted step ends the loop even when the state lets nearly every draw fail.
    for (int index = 0; static_cast<int>(steps.size()) < count && index < count * 20; ++index) {
        // About one attempt in ten plays a scripted run, which needs both a writer and a reader.
        // Its steps count towards the wanted number like any others.
        if (!writers.empty() && !readers.empty() && chance(0.1)) {
            motif(pick(writers), pick(readers), steps);
            continue;
        }
        const bool writer = !writers.empty() && (readers.empty() || chance(0.4));
        SessionsRuleStep step;
        step.actor = writer ? pick(writers) : pick(readers);
        // A writer reads through its own session now and then.
        const bool writes = writer && chance(0.85);
        step.kind = kindOf(writes ? kWriterWeights : kReaderWeights);
        // Made-up labels are numbered by steps already accepted, not by attempts, so a rejected
        // draw leaves no gap and the number matches the position the step will have.
        const int name = static_cast<int>(steps.size());
        if (writes) {
            if (drawWriter(name, m_actors[static_cast<size_t>(step.actor)], step))
                commit(step, steps);
        } else if (drawReader(name, m_actors[static_cast<size_t>(step.actor)], step)) {
            read(step, steps);
        }
    }
    return steps;
}

} // namespace E2e
