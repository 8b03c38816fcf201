/*
 * Draws the steps of one generated run from a seed. For each step next() picks a kind by weight,
 * draw() fills it in from what the model and the knowledge object say of the sets at that moment,
 * and a step is handed out only once applicable() accepts it. All draws come from the one engine
 * m_random, so an added, dropped or reordered draw changes the rest of the run for every seed. The
 * target of the last refusal step is carried over to the next one in m_refusedJustBefore, which
 * makes a scalar view's write on the same identifier likelier.
 */
#include "FlushRuleGenerator.h"

#include "DemoSchema.h"
#include "HostSnapshot.h"

#include <algorithm>
#include <stdexcept>

namespace E2e {

namespace {

// How often each kind is drawn.
const std::vector<std::pair<FlushRuleStep::Kind, int> >& weights()
{
    // The weights are relative and add up to 108, so one attempt in six picks SetValue (18). They
    // hold per attempt, not per step handed out: a kind that draw() or applicable() often turns
    // down comes out more rarely than its weight says.
    static const std::vector<std::pair<FlushRuleStep::Kind, int> > weights = {
        {FlushRuleStep::SetValue, 18},     {FlushRuleStep::Insert, 7},          {FlushRuleStep::ViewWrite, 3},
        {FlushRuleStep::WholeArray, 3},    {FlushRuleStep::Burst, 4},           {FlushRuleStep::SetAdd, 9},
        {FlushRuleStep::SetRemove, 6},     {FlushRuleStep::SetLabels, 5},       {FlushRuleStep::SetEmpty, 2},
        {FlushRuleStep::ScalarWrite, 4},   {FlushRuleStep::ScalarViewWrite, 3}, {FlushRuleStep::RefusalSetup, 7},
        {FlushRuleStep::OtherRemove, 2},   {FlushRuleStep::UpdateData, 5},      {FlushRuleStep::UpdateDataChanged, 3},
        {FlushRuleStep::CloseAllData, 2},  {FlushRuleStep::SetClose, 4},        {FlushRuleStep::ClearBuffers, 3},
        {FlushRuleStep::CloseSession, 3},  {FlushRuleStep::ValueIterate, 2},    {FlushRuleStep::ProcedureRun, 2},
        {FlushRuleStep::ViewFlush, 3},     {FlushRuleStep::DataEmpty, 2},       {FlushRuleStep::OtherAdd, 3},
        {FlushRuleStep::ReadThrough, 2},   {FlushRuleStep::TransportLoss, 1},
    };
    return weights;
}

// Names that DemoSchema::identifier() is asked for; draw() reads domains[0] of several of them, so
// each needs at least one domain.
const std::vector<std::string> kIdentifiers = {"P", "iP", "EP", "sP", "id2d", "iX"};
const std::vector<std::string> kSets = {"S0", "S1", "S2", "T0", "T1", "T2", "SubInt"};
// The root sets S0, S1 and S2 are left out: SetEmpty draws from this list alone, and SetLabels
// sets its flag only for a target from here.
const std::vector<std::string> kSubsets = {"T0", "T1", "T2", "SubInt"};

} // namespace

// The seed is the only source of chance here; the same seed repeats a run only as long as the
// model and the knowledge object give the same answers, since their lists decide how many draws
// are made.
FlushRuleGenerator::FlushRuleGenerator(uint64_t seed) : m_random(seed) {}

// The number drawn lies from 0 up to but not including 1, so chance(0) is never true. Each call
// uses up the engine, also when the answer is not needed; behind a short-circuit such as "plain
// ||" no draw is made.
bool FlushRuleGenerator::chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < p;
}

// Both ends are included, and low must not exceed high: a caller that passes size - 1 must know
// that the list is not empty.
int FlushRuleGenerator::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

// Step index and position in the name keep the labels of one run apart: index 12, which 1 gives
// "n12_1".
std::string FlushRuleGenerator::madeUpLabel(int index, int which, bool plain)
{
    const std::string name = std::to_string(index) + "_" + std::to_string(which);
    // Rolled even when plain is set. Without plain, 80 in 100 labels are short, 14 are over 1100
    // characters long, a length the host refuses, and 6 end in a byte that is not valid UTF-8.
    const int roll = uniform(0, 99);
    if (plain || roll < 80)
        return "n" + name;
    if (roll < 94)
        return "x" + name + std::string(static_cast<size_t>(uniform(1100, 1600)), 'z');
    return "e" + name + "\xff";
}

// Gives the value as text, in the form the identifier's or scalar's kind asks for. With plain set,
// zeros, empty, long and badly encoded texts are left out. For an element an empty result means
// that its range has no usable member, so callers must tell that apart from a text that is meant
// to be empty.
std::string FlushRuleGenerator::value(const std::string& name, int index, const FlushRuleModel& model,
                                      const FlushRuleKnowledge& knowledge, bool plain)
{
    const DemoSchema::Scalar shape = DemoSchema::valueShape(name);
    const DemoSchema::Kind kind = shape.kind;
    const std::string& range = shape.range;
    switch (kind) {
    case DemoSchema::Double:
        // Halves from 0.5 to 400 are exact in binary, so no rounding enters the value itself. Six
        // in a hundred are "0" instead.
        return plain || !chance(0.06) ? HostSnapshot::formatDouble(uniform(1, 800) * 0.5) : "0";
    case DemoSchema::Int:
        return plain || !chance(0.06) ? std::to_string(uniform(1, 99)) : "0";
    case DemoSchema::Text: {
        // Of 100 rolls, 80 give a short text, 6 an empty one, 6 one of 2000 characters, 4 one
        // beyond the frame limit and 4 a text with a byte that is not UTF-8. Without a frame limit
        // the rolls 92 to 95 fall through to the last kind, which then gets 8.
        const int roll = plain ? 0 : uniform(0, 99);
        if (roll < 80)
            return "t" + std::to_string(index) + "_" + std::to_string(uniform(0, 99));
        if (roll < 86)
            return "";
        if (roll < 92)
            return std::string(2000, static_cast<char>('a' + index % 26));
        // The text alone is 2000 characters longer than the frame limit, so it cannot fit into one
        // frame whatever else is sent with it.
        if (roll < 96 && knowledge.frameLimit() > 0)
            return std::string(static_cast<size_t>(knowledge.frameLimit() + 2000), 'L');
        return "t" + std::to_string(index) + "\xff";
    }
    case DemoSchema::Element: {
        const std::vector<std::string> members = knowledge.usableMembers(model, range);
        return members.empty() ? "" : pick(members);
    }
    }
    return "";
}

// Picks a usable member of the set, in six of ten cases from those with a pending write if there
// are any. The other cases pick from all members, pending ones included, so the true share of
// pending labels is above 60 percent. An empty result means that the set has no usable member.
std::string FlushRuleGenerator::favouringPending(const std::string& set, const FlushRuleModel& model,
                                                const FlushRuleKnowledge& knowledge)
{
    const std::vector<std::string> members = knowledge.usableMembers(model, set);
    std::vector<std::string> pending;
    for (const std::string& label : members) {
        if (model.pending(set, label))
            pending.push_back(label);
    }
    if (!pending.empty() && chance(0.6))
        return pick(pending);
    return members.empty() ? "" : pick(members);
}

// Picks a member the knowledge object allows to be removed, or gives "" when fewer than four such
// members are left; callers then give up the draw.
std::string FlushRuleGenerator::removableMember(const std::string& set, const FlushRuleModel& model,
                                                const FlushRuleKnowledge& knowledge)
{
    std::vector<std::string> members;
    for (const std::string& label : knowledge.usableMembers(model, set)) {
        if (knowledge.removable(set, label))
            members.push_back(label);
    }
    // Each removal burns a label: a few stay for the other writes.
    return members.size() < 4 ? "" : pick(members);
}

// Fills key with one usable member per domain, in the order of the domains. On false the key may
// be half filled, so the step must be thrown away. An empty list of domains gives an empty key and
// true, which the view steps rely on for identifiers with one domain.
bool FlushRuleGenerator::key(const std::vector<std::string>& domains, const FlushRuleModel& model,
                             const FlushRuleKnowledge& knowledge, std::vector<std::string>& key)
{
    key.clear();
    for (const std::string& domain : domains) {
        const std::vector<std::string> members = knowledge.usableMembers(model, domain);
        if (members.empty())
            return false;
        key.push_back(pick(members));
    }
    return true;
}

// Tries until a step can be drawn and applies. The push towards a scalar view's write acts on the
// first attempt only, so that when such a write cannot be drawn the later attempts go back to the
// weights.
FlushRuleStep FlushRuleGenerator::next(int index, const FlushRuleModel& model, const FlushRuleKnowledge& knowledge,
                                       bool afterReportPoint)
{
    int total = 0;
    for (const auto& w : weights())
        total += w.second;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Walks the table with the roll and takes off each weight passed: a roll of 20 is not
        // below 18, becomes 2, and 2 is below 7, which gives Insert.
        int roll = uniform(0, total - 1);
        FlushRuleStep::Kind kind = weights().front().first;
        for (const auto& w : weights()) {
            if (roll < w.second) {
                kind = w.first;
                break;
            }
            roll -= w.second;
        }
        // Now and then a scalar view's write right after a refused write of
        // its identifier.
        if (!m_refusedJustBefore.empty() && attempt == 0 && chance(0.4))
            kind = FlushRuleStep::ScalarViewWrite;
        // Made anew for each attempt, since a draw that fails can leave a half filled key or list
        // behind.
        FlushRuleStep step;
        step.kind = kind;
        if (draw(kind, index, model, knowledge, afterReportPoint, step) && knowledge.applicable(step, model))
            return drawn(step);
    }
    // After 1000 failed attempts a step that needs no target, key or label is handed out, without
    // asking applicable().
    FlushRuleStep step;
    step.kind = FlushRuleStep::UpdateData;
    return drawn(step);
}

// Every step must leave next() through here: any kind but RefusalSetup clears m_refusedJustBefore,
// so it only ever speaks of the step directly before.
FlushRuleStep FlushRuleGenerator::drawn(const FlushRuleStep& step)
{
    const bool refusal = step.kind == FlushRuleStep::RefusalSetup;
    m_refusedJustBefore = refusal ? step.target : "";
    return step;
}

// Fills step for the given kind; false means that it cannot be drawn in the present state or that
// an extra roll turned it down. The random numbers used by then stay used.
bool FlushRuleGenerator::draw(FlushRuleStep::Kind kind, int index, const FlushRuleModel& model,
                              const FlushRuleKnowledge& knowledge, bool afterReportPoint, FlushRuleStep& step)
{
    switch (kind) {
    case FlushRuleStep::SetValue: {
        step.target = pick(kIdentifiers);
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        if (!key(shape.domains, model, knowledge, step.key))
            return false;
        // Now and then through a label the host refused this session.
        if (chance(0.15)) {
            const size_t p = static_cast<size_t>(uniform(0, static_cast<int>(shape.domains.size()) - 1));
            // The refused label must belong to the domain of the position it replaces; if that
            // domain has none, the key of usable members stays as it is.
            const std::set<std::string>& refused = knowledge.refusedLabels(shape.domains[p]);
            if (!refused.empty())
                step.key[p] = pick(std::vector<std::string>(refused.begin(), refused.end()));
        }
        step.value = value(step.target, index, model, knowledge, false);
        return true;
    }
    case FlushRuleStep::Insert: {
        step.target = pick(kIdentifiers);
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        // Each position is drawn by itself, so one insert can mix members, labels known only to
        // the parent set, and new ones.
        for (size_t p = 0; p < shape.domains.size(); ++p) {
            const std::string& domain = shape.domains[p];
            const std::vector<std::string> members = knowledge.usableMembers(model, domain);
            const int roll = uniform(0, 99);
            // New numbers start at 1000 and each step has four of its own: index 10 gives 1040 for
            // position 0 and 1041 for position 1, while index 11 starts at 1044.
            if (DemoSchema::set(domain).integer) {
                step.key.push_back(roll < 60 && !members.empty() ? pick(members)
                                                                 : std::to_string(1000 + index * 4 + int(p)));
            } else if (roll < 55 && !members.empty()) {
                step.key.push_back(pick(members));
            } else if (roll < 70) {
                // Labels the parent set has and this set lacks. A roll below 55 also ends up here
                // when the set has no usable member.
                std::vector<std::string> outside;
                for (const std::string& label : knowledge.usableMembers(model, DemoSchema::set(domain).parent)) {
                    if (model.lacks(domain, label))
                        outside.push_back(label);
                }
                if (outside.empty())
                    return false;
                step.key.push_back(pick(outside));
            } else {
                step.key.push_back(madeUpLabel(index, static_cast<int>(p), false));
            }
        }
        step.value = value(step.target, index, model, knowledge, false);
        return true;
    }
    case FlushRuleStep::ViewWrite: {
        step.target = "P";
        // The view is fixed at a label of T0, kept in step.label; the key holds only the other two
        // positions, T1 and T2.
        const std::vector<std::string> first = knowledge.usableMembers(model, "T0");
        if (first.empty() || !key({"T1", "T2"}, model, knowledge, step.key))
            return false;
        step.label = pick(first);
        step.value = value("P", index, model, knowledge, true);
        return true;
    }
    case FlushRuleStep::WholeArray: {
        // Every identifier of kIdentifiers but EP. The number grows by 100 with each step, so two
        // whole arrays of a run do not share it.
        step.target = pick(std::vector<std::string>{"P", "iP", "sP", "id2d", "iX"});
        step.flag = chance(0.5);
        step.number = index * 100;
        return knowledge.arrayWritable(model, step.target);
    }
    case FlushRuleStep::Burst:
        step.target = chance(0.6) ? "id2d" : "P";
        // Seven in ten bursts stay at 50 to 600; the others go from 1000 to 4000. Nothing is asked
        // of the model here, so applicable() alone decides whether the burst can run.
        step.count = chance(0.7) ? uniform(50, 600) : uniform(1000, 4000);
        step.number = index * 7 + 1;
        return true;
    case FlushRuleStep::SetAdd: {
        step.target = pick(kSets);
        const DemoSchema::Set& shape = DemoSchema::set(step.target);
        if (shape.integer) {
            // Half of the numbers come from the small range 1 to 40, where repeats and numbers
            // already in the set are likely; the other half are the step's own, from 1000 up.
            step.label = chance(0.5) ? std::to_string(uniform(1, 40)) : std::to_string(1000 + index * 4);
            return true;
        }
        // Four in ten adds to a subset take a label its parent already has; the others, and all
        // adds to a root set, use a made-up label.
        if (!shape.parent.empty() && chance(0.4)) {
            std::vector<std::string> outside;
            for (const std::string& label : knowledge.usableMembers(model, shape.parent)) {
                if (model.lacks(step.target, label))
                    outside.push_back(label);
            }
            if (outside.empty())
                return false;
            step.label = pick(outside);
            return true;
        }
        step.label = madeUpLabel(index, 0, false);
        return true;
    }
    case FlushRuleStep::SetRemove:
        step.target = pick(kSets);
        step.label = removableMember(step.target, model, knowledge);
        return !step.label.empty();
    case FlushRuleStep::SetLabels: {
        // One in five lists goes to a root set, and there the flag stays off, so the set's present
        // members are not copied into the list.
        const bool root = chance(0.2);
        step.target = root ? pick(std::vector<std::string>{"S0", "S1", "S2"}) : pick(kSubsets);
        step.flag = !root && chance(0.6);
        const DemoSchema::Set& shape = DemoSchema::set(step.target);
        if (shape.integer) {
            if (step.flag) {
                for (const std::string& member : model.members(step.target)) {
                    if (chance(0.7))
                        step.list.push_back(member);
                }
            }
            for (int i = uniform(1, 4); i > 0; --i) {
                const std::string value = std::to_string(chance(0.5) ? uniform(1, 40) : 1000 + index * 4 + i);
                // A small number can be drawn twice or already stand in the list as a member, so
                // repeats are dropped here.
                if (std::find(step.list.begin(), step.list.end(), value) == step.list.end())
                    step.list.push_back(value);
            }
            return true;
        }
        // This roll decides twice: below 30 with the flag set it gives the refused list, and below
        // 60 it makes the new labels further down plain. With the flag set, only 30 to 99 get that
        // far, so 30 of 70 such lists are plain, against 60 of 100 without it.
        const int roll = uniform(0, 99);
        if (step.flag && roll < 30) {
            // Every label of the list, or of its first calls, refused by
            // the host; then a new one and one the set held.
            const int refused = chance(0.5) ? 1 : uniform(20, 450);
            for (int i = 0; i < refused; ++i)
                step.list.push_back("x" + std::to_string(index) + "_" + std::to_string(i) + std::string(1100, 'z'));
            // A single refused label stays alone, so that the list holds nothing the host would
            // take. Long lists, up to 450 labels of over 1100 characters or about half a million
            // in all, get good labels at the end, behind the refused ones.
            if (refused > 1) {
                step.list.push_back("n" + std::to_string(index) + "_ok");
                const std::vector<std::string> members = knowledge.usableMembers(model, step.target);
                if (!members.empty())
                    step.list.push_back(pick(members));
            }
        } else {
            if (step.flag) {
                // A member that may not be removed is always kept in the list; the others are left
                // out one time in five.
                for (const std::string& member : model.members(step.target)) {
                    if (!knowledge.removable(step.target, member) || chance(0.8))
                        step.list.push_back(member);
                }
            }
            if (!shape.parent.empty()) {
                // Only labels the set lacks are taken from the parent, about 15 in 100 of them, so
                // members copied above are not listed again.
                for (const std::string& label : knowledge.usableMembers(model, shape.parent)) {
                    if (model.lacks(step.target, label) && chance(0.15))
                        step.list.push_back(label);
                }
            }
            for (int i = uniform(1, 4); i > 0; --i)
                step.list.push_back(madeUpLabel(index, i, roll < 60));
        }
        return true;
    }
    case FlushRuleStep::SetEmpty:
        step.target = pick(kSubsets);
        // Turning down half of the draws halves the weight of 2.
        return chance(0.5);
    case FlushRuleStep::ScalarWrite: {
        step.target = pick(std::vector<std::string>{"scalar", "total", "count", "title", "best"});
        const std::set<std::string>& refused = knowledge.refusedLabels("S0");
        // The refused labels of S0 are used for the element scalar only, in three of ten cases
        // when there are any.
        if (step.target == "best" && !refused.empty() && chance(0.3))
            step.value = pick(std::vector<std::string>(refused.begin(), refused.end()));
        else
            step.value = value(step.target, index, model, knowledge, false);
        // The element scalar also takes an element object.
        step.flag = step.target == "best" && chance(0.4);
        // An empty value is let through for title alone; for best it means that no usable member
        // was found.
        return !step.value.empty() || step.target == "title";
    }
    case FlushRuleStep::ScalarViewWrite: {
        // Right after a refused write of an identifier, mostly through that
        // identifier; labels whose set writes may still be buffered are
        // favoured: the view's write must go behind both.
        const bool behindRefused = !m_refusedJustBefore.empty() && chance(0.7);
        step.target = behindRefused ? m_refusedJustBefore : pick(kIdentifiers);
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        // Not built with key(), which does not favour labels with pending writes.
        for (const std::string& domain : shape.domains) {
            const std::string label = favouringPending(domain, model, knowledge);
            if (label.empty())
                return false;
            step.key.push_back(label);
        }
        // An element value is itself a label, so here too one with a pending write is favoured.
        step.value = shape.kind == DemoSchema::Element ? favouringPending(shape.range, model, knowledge)
                                                       : value(step.target, index, model, knowledge, true);
        step.flag = chance(0.3);
        return !step.value.empty() || shape.kind == DemoSchema::Text;
    }
    case FlushRuleStep::ValueIterate:
        step.target = pick(kIdentifiers);
        step.number = chance(0.5) ? 1 : uniform(2, 200);
        return true;
    case FlushRuleStep::ProcedureRun:
        step.target = "Solve";
        return true;
    case FlushRuleStep::ViewFlush: {
        step.target = pick(kIdentifiers);
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const std::vector<std::string> first = knowledge.usableMembers(model, shape.domains[0]);
        // The first domain is fixed by step.label, so the key covers the domains from the second
        // on and is empty when there is only one.
        const std::vector<std::string> free(shape.domains.begin() + 1, shape.domains.end());
        if (first.empty() || !key(free, model, knowledge, step.key))
            return false;
        step.label = pick(first);
        step.value = value(step.target, index, model, knowledge, true);
        return !step.value.empty() || shape.kind == DemoSchema::Text;
    }
    case FlushRuleStep::DataEmpty: {
        step.target = pick(kIdentifiers);
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        // Three forms: 0 names the identifier alone, 1 adds a label of its first domain, 2 sets
        // the flag and gives a full key. The final roll turns down half of the first two, so the
        // full key comes up about twice as often as either of them.
        const int roll = uniform(0, 2);
        if (roll == 1) {
            const std::vector<std::string> first = knowledge.usableMembers(model, shape.domains[0]);
            if (first.empty())
                return false;
            step.label = pick(first);
        } else if (roll == 2) {
            step.flag = true;
            return key(shape.domains, model, knowledge, step.key);
        }
        return chance(0.5);
    }
    case FlushRuleStep::OtherAdd: {
        step.otherSet = pick(std::vector<std::string>{"S0", "S1", "S2", "T0", "T1", "T2"});
        // The step index makes the label new to the run, and the "o" keeps it apart from the
        // made-up labels, which start with n, x or e.
        step.label = "o" + std::to_string(index);
        if (chance(0.5))
            return true;
        // A value over the new label, written by the other session.
        std::vector<std::string> over;
        for (const char* name : {"P", "iP", "id2d", "iX"}) {
            for (const std::string& domain : DemoSchema::identifier(name).domains) {
                if (domain == step.otherSet)
                    over.push_back(name);
            }
        }
        // When none of the four identifiers runs over this set, the step still counts and adds
        // just the label.
        if (over.empty())
            return true;
        step.target = pick(over);
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        if (!key(shape.domains, model, knowledge, step.key))
            return false;
        for (size_t p = 0; p < shape.domains.size(); ++p) {
            // Only the first position over the set takes the new label; a further one over the
            // same set keeps its usable member.
            if (shape.domains[p] == step.otherSet) {
                step.key[p] = step.label;
                break;
            }
        }
        step.value = value(step.target, index, model, knowledge, true);
        return true;
    }
    case FlushRuleStep::ReadThrough:
        // Elsewhere the draw is turned down and next() tries again.
        return afterReportPoint;
    case FlushRuleStep::RefusalSetup: {
        step.target = pick(kIdentifiers);
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        if (!key(shape.domains, model, knowledge, step.key))
            return false;
        const size_t p = static_cast<size_t>(uniform(0, static_cast<int>(shape.domains.size()) - 1));
        const std::string& domain = shape.domains[p];
        const std::string parent = DemoSchema::set(domain).parent;
        // The label is removed either from the domain itself or, in half of the cases, from its
        // parent set. A domain with no parent, or with Integers as parent, always uses itself.
        step.otherSet = parent.empty() || parent == "Integers" || chance(0.5) ? domain : parent;
        std::vector<std::string> candidates;
        for (const std::string& label : knowledge.usableMembers(model, domain)) {
            // Asked for otherSet, not for the domain: the removal may happen in the parent, while
            // the label must be usable in the domain for the write.
            if (knowledge.removableElsewhere(model, step.otherSet, label))
                candidates.push_back(label);
        }
        // Each removal burns a label: keep a few for the other writes.
        if (candidates.empty() || knowledge.usableMembers(model, domain).size() < 4)
            return false;
        step.label = pick(candidates);
        // Puts the label that is to be removed into the key, so that the write depends on it;
        // without this the removal would not touch the write.
        step.key[p] = step.label;
        step.value = value(step.target, index, model, knowledge, true);
        return !step.value.empty();
    }
    case FlushRuleStep::OtherRemove: {
        step.otherSet = pick(kSets);
        std::vector<std::string> candidates;
        for (const std::string& label : knowledge.usableMembers(model, step.otherSet)) {
            if (knowledge.removableElsewhere(model, step.otherSet, label))
                candidates.push_back(label);
        }
        // Counts the labels that can be removed, where RefusalSetup counts all usable members of
        // the domain.
        if (candidates.size() < 4)
            return false;
        step.label = pick(candidates);
        return true;
    }
    case FlushRuleStep::UpdateData:
    case FlushRuleStep::UpdateDataChanged:
    case FlushRuleStep::CloseAllData:
        step.number = chance(0.3) ? 30 : 0;
        step.flag = chance(0.35);
        return true;
    case FlushRuleStep::SetClose: {
        step.target = pick(kSets);
        // Mostly with a delete first, so that the close surely flushes.
        if (chance(0.6)) {
            // If no member can be removed the whole draw is given up; it does not turn into a
            // plain close, which comes only from the other four in ten cases.
            step.label = removableMember(step.target, model, knowledge);
            return !step.label.empty();
        }
        return true;
    }
    case FlushRuleStep::ClearBuffers:
        // The weight of 3 thus works like 2.7 right after a report point and like 0.75 elsewhere.
        return afterReportPoint ? chance(0.9) : chance(0.25);
    case FlushRuleStep::CloseSession:
    case FlushRuleStep::TransportLoss:
        step.flag = chance(0.5);
        return true;
    }
    return false;
}

} // namespace E2e
