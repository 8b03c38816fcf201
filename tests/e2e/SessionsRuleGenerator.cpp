#include "SessionsRuleGenerator.h"

#include "DemoSchema.h"
#include "HostSnapshot.h"

#include <algorithm>

namespace E2e {

namespace {

const std::vector<std::string> kSets = {"S0", "S1", "S2", "T0", "T1", "T2", "SubInt"};
const std::vector<std::string> kSubsets = {"T0", "T1", "T2", "SubInt"};
const std::vector<std::string> kIdentifiers = {"P", "iP", "EP", "sP", "id2d", "iX"};
const std::vector<std::string> kScalars = {"scalar", "total", "count", "title", "best"};

// Labels a root set may take besides made-up ones: texts an ISO-8859-1
// session carries and texts it cannot, "CAFÉ" and "café" two labels (only
// ASCII letters fold).
const std::map<std::string, std::vector<std::string> >& kExtraLabels()
{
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
    const std::string root = DemoSchema::rootOf(set);
    return root == "Integers" ? "SubInt" : root;
}

// How often each kind is drawn: writers, readers.
const std::vector<std::pair<SessionsRuleStep::Kind, int> > kWriterWeights = {
    {SessionsRuleStep::Add, 24},         {SessionsRuleStep::Remove, 20},     {SessionsRuleStep::SetLabels, 5},
    {SessionsRuleStep::Empty, 1},        {SessionsRuleStep::WriteValues, 26}, {SessionsRuleStep::InsertValue, 7},
    {SessionsRuleStep::WriteScalar, 8},
};
const std::vector<std::pair<SessionsRuleStep::Kind, int> > kReaderWeights = {
    {SessionsRuleStep::WalkBegin, 11},   {SessionsRuleStep::WalkMore, 10},  {SessionsRuleStep::IterateBegin, 9},
    {SessionsRuleStep::IterateMore, 8},  {SessionsRuleStep::ReadTuple, 12}, {SessionsRuleStep::HoldElement, 5},
    {SessionsRuleStep::HoldTuple, 3},    {SessionsRuleStep::ReadHeld, 8},   {SessionsRuleStep::Contains, 5},
    {SessionsRuleStep::Cardinality, 3},  {SessionsRuleStep::ReadScalar, 5}, {SessionsRuleStep::Poll, 8},
};

} // namespace

SessionsRuleGenerator::SessionsRuleGenerator(uint64_t seed, const std::vector<SessionsRuleActor>& actors,
                                             const State& initial,
                                             const std::map<std::string, std::vector<std::string> >& rootOrders)
    : m_random(seed ^ 0x5e55101f5ull), m_actors(actors), m_state(initial), m_order(initial, rootOrders)
{
    for (const std::string& set : kSets) {
        for (const std::string& label : initial.sets.at(set))
            m_ever[spaceOf(set)].insert(label);
    }
}

bool SessionsRuleGenerator::chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < p;
}

int SessionsRuleGenerator::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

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

void SessionsRuleGenerator::noteRecent(const std::string& set, const std::string& label)
{
    const std::string at = spaceOf(set) + "|" + label;
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), at), m_recent.end());
    m_recent.push_back(at);
    if (m_recent.size() > 8)
        m_recent.pop_front();
}

std::string SessionsRuleGenerator::member(const std::string& set, const std::string& encoding)
{
    const std::set<std::string>& members = m_state.sets.at(set);
    if (chance(0.5)) {
        std::vector<std::string> recent;
        const std::string space = spaceOf(set) + "|";
        for (const std::string& at : m_recent) {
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

std::string SessionsRuleGenerator::outsider(const std::string& set, const std::string& encoding, int index)
{
    const std::set<std::string>& members = m_state.sets.at(set);
    const std::string space = spaceOf(set);
    if (space == "SubInt") {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::string label = std::to_string(uniform(1, 40));
            if (!members.count(label))
                return label;
        }
        return "";
    }
    const std::set<std::string>& root = m_state.sets.at(space);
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
        for (const std::string& label : kExtraLabels().at(space)) {
            if (!m_ever[space].count(label))
                candidates.push_back(label);
        }
    }
    candidates = carried(candidates, encoding);
    if (!candidates.empty())
        return pick(candidates);
    return "n" + std::to_string(index) + (set == space ? "" : "_" + set);
}

std::string SessionsRuleGenerator::anyLabel(const std::string& set, const std::string& encoding, int index)
{
    const std::string label = chance(0.8) ? member(set, encoding) : "";
    return label.empty() ? outsider(set, encoding, index) : label;
}

bool SessionsRuleGenerator::key(const std::string& identifier, const std::string& encoding, int index, bool strange,
                                SessionsRuleStep::Key& key)
{
    key.clear();
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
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

bool SessionsRuleGenerator::value(const std::string& name, const std::string& encoding, int index, std::string& value)
{
    const DemoSchema::Scalar shape = DemoSchema::valueShape(name);
    const bool none = chance(0.1);
    switch (shape.kind) {
    case DemoSchema::Double:
        value = none ? "0" : HostSnapshot::formatDouble(uniform(1, 800) * 0.5);
        return true;
    case DemoSchema::Int:
        value = none ? "0" : std::to_string(uniform(1, 99));
        return true;
    case DemoSchema::Text: {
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

bool SessionsRuleGenerator::drawWriter(int index, const SessionsRuleActor& actor, SessionsRuleStep& step)
{
    const std::string& encoding = actor.encoding;
    switch (step.kind) {
    case SessionsRuleStep::Add:
        step.target = chance(0.7) ? pick(kSubsets) : pick(std::vector<std::string>{"S0", "S1", "S2"});
        step.label = outsider(step.target, encoding, index);
        return !step.label.empty();
    case SessionsRuleStep::Remove:
        step.target = chance(0.6) ? pick(kSubsets) : pick(std::vector<std::string>{"S0", "S1", "S2"});
        step.label = member(step.target, encoding);
        return m_state.sets.at(step.target).size() > 3 && !step.label.empty();
    case SessionsRuleStep::SetLabels: {
        step.target = pick(kSubsets);
        for (const std::string& label : m_state.sets.at(step.target)) {
            if (chance(0.8) || !EncodedText::carries(encoding, label))
                step.list.push_back(label);
        }
        for (int i = uniform(0, 2); i > 0; --i) {
            const std::string label = outsider(step.target, encoding, index * 10 + i);
            if (!label.empty() && std::find(step.list.begin(), step.list.end(), label) == step.list.end())
                step.list.push_back(label);
        }
        return step.list.size() > 2 && carried(step.list, encoding).size() == step.list.size();
    }
    case SessionsRuleStep::Empty:
        step.target = pick(kSubsets);
        return chance(0.5);
    case SessionsRuleStep::WriteValues: {
        step.target = pick(kIdentifiers);
        for (int i = uniform(1, 4); i > 0; --i) {
            SessionsRuleStep::Entry entry;
            if (!key(step.target, encoding, index, false, entry.first) ||
                !value(step.target, encoding, index, entry.second))
                return false;
            step.entries.push_back(entry);
        }
        return true;
    }
    case SessionsRuleStep::InsertValue:
        step.target = pick(kIdentifiers);
        if (!key(step.target, encoding, index, true, step.key) || !value(step.target, encoding, index, step.value))
            return false;
        return step.value != DemoSchema::defaultText(DemoSchema::identifier(step.target).kind);
    case SessionsRuleStep::WriteScalar:
        step.target = pick(kScalars);
        return value(step.target, encoding, index, step.value);
    default:
        return false;
    }
}

bool SessionsRuleGenerator::drawReader(int index, const SessionsRuleActor& actor, SessionsRuleStep& step)
{
    const std::string& encoding = actor.encoding;
    const auto slotOf = [this](const std::set<int>& slots) {
        return pick(std::vector<int>(slots.begin(), slots.end()));
    };
    switch (step.kind) {
    case SessionsRuleStep::WalkBegin:
        step.slot = uniform(0, 2);
        step.target = pick(kSets);
        step.count = chance(0.5) ? uniform(1, 6) : 50;
        return true;
    case SessionsRuleStep::WalkMore:
        if (m_walks[step.actor].empty())
            return false;
        step.slot = slotOf(m_walks[step.actor]);
        step.count = chance(0.5) ? uniform(1, 6) : 50;
        return true;
    case SessionsRuleStep::IterateBegin:
        step.slot = uniform(0, 1);
        step.target = pick(kIdentifiers);
        step.ahead = uniform(1, 12);
        step.count = chance(0.5) ? uniform(1, 8) : 1000;
        return true;
    case SessionsRuleStep::IterateMore:
        if (m_iterations[step.actor].empty())
            return false;
        step.slot = slotOf(m_iterations[step.actor]);
        step.count = chance(0.5) ? uniform(1, 8) : 1000;
        return true;
    case SessionsRuleStep::ReadTuple:
        step.target = pick(kIdentifiers);
        return key(step.target, encoding, index, chance(0.2), step.key);
    case SessionsRuleStep::HoldElement:
        step.slot = uniform(0, 2);
        step.target = pick(kSets);
        step.label = anyLabel(step.target, encoding, index);
        return !step.label.empty();
    case SessionsRuleStep::HoldTuple:
        step.slot = uniform(0, 2);
        step.target = pick(kIdentifiers);
        return key(step.target, encoding, index, chance(0.1), step.key);
    case SessionsRuleStep::ReadHeld:
        if (m_held[step.actor].empty())
            return false;
        step.slot = slotOf(m_held[step.actor]);
        return true;
    case SessionsRuleStep::Contains:
        step.target = pick(kSets);
        step.label = anyLabel(step.target, encoding, index);
        return !step.label.empty();
    case SessionsRuleStep::Cardinality:
        step.target = pick(kSets);
        return true;
    case SessionsRuleStep::ReadScalar:
        step.target = pick(kScalars);
        return true;
    case SessionsRuleStep::Poll:
        return true;
    default:
        return false;
    }
}

bool SessionsRuleGenerator::commit(SessionsRuleStep step, std::vector<SessionsRuleStep>& steps)
{
    if (!SessionsRuleModel::applicable(m_state, step))
        return false;
    for (const auto& label : SessionsRuleModel::newLabels(step))
        m_order.numbered(label.first, label.second);
    m_state = SessionsRuleModel::applied(m_state, step);
    for (const std::string& set : kSets) {
        for (const std::string& label : m_state.sets.at(set))
            m_ever[spaceOf(set)].insert(label);
    }
    if (!step.label.empty())
        noteRecent(step.target, step.label);
    for (const SessionsRuleStep::Entry& entry : step.entries) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        for (size_t p = 0; p < entry.first.size(); ++p)
            noteRecent(shape.domains[p], entry.first[p]);
        if (shape.kind == DemoSchema::Element && !entry.second.empty())
            noteRecent(shape.range, entry.second);
    }
    for (size_t p = 0; p < step.key.size(); ++p)
        noteRecent(DemoSchema::identifier(step.target).domains[p], step.key[p]);
    if (step.kind == SessionsRuleStep::WriteScalar && step.target == "best" && !step.value.empty())
        noteRecent("S0", step.value);
    steps.push_back(step);
    return true;
}

void SessionsRuleGenerator::read(SessionsRuleStep step, std::vector<SessionsRuleStep>& steps)
{
    if (step.kind == SessionsRuleStep::WalkBegin)
        m_walks[step.actor].insert(step.slot);
    else if (step.kind == SessionsRuleStep::IterateBegin)
        m_iterations[step.actor].insert(step.slot);
    else if (step.kind == SessionsRuleStep::HoldElement || step.kind == SessionsRuleStep::HoldTuple)
        m_held[step.actor].insert(step.slot);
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

void SessionsRuleGenerator::motif(int writer, int reader, std::vector<SessionsRuleStep>& steps)
{
    typedef SessionsRuleStep S;
    const std::string& writes = m_actors[static_cast<size_t>(writer)].encoding;
    const std::string& reads = m_actors[static_cast<size_t>(reader)].encoding;
    const std::string root = pick(std::vector<std::string>{"S0", "S1", "S2"});
    const std::string subset = root == "S0" ? "T0" : root == "S1" ? "T1" : "T2";
    const std::string fresh = "m" + std::to_string(steps.size()) + "_" + subset;
    const int slot = uniform(0, 2);
    const auto w = [&](S::Kind kind, const std::string& target, const std::string& label) {
        S step = stepOf(writer, kind, target);
        step.label = label;
        return !label.empty() && commit(step, steps);
    };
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
    switch (uniform(0, 8)) {
    case 0: {
        // A root set's walk goes on across a removal of a label it passed
        // and a table load that a new label's number brings.
        const int passed = uniform(3, 8);
        r(S::WalkBegin, root, "", passed);
        const std::vector<std::string> walked = m_order.ordered(m_state, root);
        std::vector<std::string> behind(walked.begin(), walked.begin() + std::min<long>(passed, long(walked.size())));
        behind = carried(behind, writes);
        if (!behind.empty() && walked.size() > 3)
            w(S::Remove, root, pick(behind));
        w(S::Add, subset, fresh);
        S other = stepOf(reader, S::WalkBegin, subset);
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
        const S::Key key = set == "T0" ? S::Key{label, shared("T1")} : S::Key{first, label};
        std::string value;
        if (key[0].empty() || key[1].empty() || !this->value(identifier, writes, static_cast<int>(steps.size()), value))
            break;
        values.entries.push_back(S::Entry(key, value == "0" || value.empty() ? "7" : value));
        commit(values, steps);
        r(S::IterateBegin, identifier, "", uniform(0, 2));
        w(S::Remove, chance(0.5) ? set : DemoSchema::set(set).parent, label);
        r(S::IterateMore, "", "", 1000);
        if (chance(0.5)) {
            S again = stepOf(reader, S::ReadTuple, identifier);
            again.key = key;
            read(again, steps);
            w(S::Add, set, label);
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
        if (replace.kind == S::SetLabels && !before.empty())
            replace.list.push_back(before.back());
        if (!commit(replace, steps))
            break;
        r(S::Poll, "", "", 0);
        r(S::WalkBegin, set, "", 50);
        const std::vector<std::string> readable = carried(before, reads);
        r(S::Contains, set, readable.empty() ? "" : readable.front(), 0);
        S refill = stepOf(writer, S::SetLabels, set);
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
        int roll = uniform(0, total - 1);
        for (const auto& w : weights) {
            if (roll < w.second)
                return w.first;
            roll -= w.second;
        }
        return weights.front().first;
    };
    std::vector<SessionsRuleStep> steps;
    for (int index = 0; static_cast<int>(steps.size()) < count && index < count * 20; ++index) {
        if (!writers.empty() && !readers.empty() && chance(0.08)) {
            motif(pick(writers), pick(readers), steps);
            continue;
        }
        const bool writer = !writers.empty() && (readers.empty() || chance(0.4));
        SessionsRuleStep step;
        step.actor = writer ? pick(writers) : pick(readers);
        step.kind = kindOf(writer ? kWriterWeights : kReaderWeights);
        const int name = static_cast<int>(steps.size());
        if (writer) {
            if (drawWriter(name, m_actors[static_cast<size_t>(step.actor)], step))
                commit(step, steps);
        } else if (drawReader(name, m_actors[static_cast<size_t>(step.actor)], step)) {
            read(step, steps);
        }
    }
    return steps;
}

} // namespace E2e
