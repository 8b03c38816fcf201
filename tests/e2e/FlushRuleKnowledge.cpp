/*
 * Decides which steps a generated run may take now, by joining what the model holds with what the
 * run has learnt about single labels. The recording methods at the end fill sets of labels that
 * were refused, removed or added by another session, touched, or held as values; the queries read
 * them, and applicable() puts the queries together for each kind of step. Labels are mostly filed
 * under the root of their set, so that a fact learnt through one set counts for its relatives too.
 * sessionBegins() drops the facts that last one session and keeps the rest for the whole run.
 */
#include "FlushRuleKnowledge.h"

#include "DemoSchema.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace E2e {

namespace {

// The whole text has to be consumed: for "12x" strtod stops at the x and the answer is false.
// Whatever strtod reads counts, so exponents, "inf" and leading blanks pass too.
bool isNumber(const std::string& text)
{
    // Without this an empty text would pass, since strtod then leaves end at the terminating null.
    if (text.empty())
        return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return *end == '\0';
}

} // namespace

FlushRuleKnowledge::FlushRuleKnowledge(int frameLimit) : m_frameLimit(frameLimit) {}

// Looks only for the byte 0xff, which no valid UTF-8 text contains; other malformed sequences are
// not detected.
bool FlushRuleKnowledge::badEncoding(const std::string& text)
{
    return text.find('\xff') != std::string::npos;
}

// A frame limit of zero or less means that no text is too long.
bool FlushRuleKnowledge::tooLong(const std::string& text) const
{
    // The generator's texts are either at most 2,000 bytes or 2,000 bytes
    // beyond the frame: the exact bound (the frame less the call and the
    // positions) never decides.
    return m_frameLimit > 0 && static_cast<int>(text.size()) > m_frameLimit;
}

// Key under which a label's facts are filed. With a set S whose root is R, label "a" gives "R|a"
// from S and from R alike, so both share the fact. Integer sets keep their own name instead: the
// same number in two of them is two separate entries.
std::string FlushRuleKnowledge::at(const std::string& set, const std::string& label)
{
    const std::string root = DemoSchema::rootOf(set);
    return (root == "Integers" ? set : root) + "|" + label;
}

// Being held by the model is not enough: a label once refused or removed elsewhere stays unusable
// for the whole run, one added elsewhere only until the next session begins.
bool FlushRuleKnowledge::usable(const FlushRuleModel& model, const std::string& set, const std::string& label) const
{
    return model.holds(set, label) && !m_burnt.count(at(set, label)) && !m_everRefused.count(at(set, label)) &&
           !m_foreign.count(at(set, label)) && !refusedByHost(label) && !badEncoding(label);
}

// Stricter than the key of a SetValue step: a label refused in this session may be written with,
// but not read with.
bool FlushRuleKnowledge::keyReadable(const FlushRuleModel& model, const std::vector<std::string>& domains,
                                     const std::vector<std::string>& key) const
{
    return keyUsable(model, domains, key, false);
}

// Must map names just as removedElsewhere() and addedElsewhere() do when they insert: the root, or
// the set itself when the root is "Integers".
bool FlushRuleKnowledge::staleIn(const std::vector<std::string>& sets) const
{
    for (const std::string& set : sets) {
        const std::string root = DemoSchema::rootOf(set);
        if (m_staleRoots.count(root == "Integers" ? set : root))
            return true;
    }
    return false;
}

std::vector<std::string> FlushRuleKnowledge::usableMembers(const FlushRuleModel& model, const std::string& set) const
{
    std::vector<std::string> labels;
    for (const std::string& label : model.members(set)) {
        if (usable(model, set, label))
            labels.push_back(label);
    }
    return labels;
}

// Looks up the set's own name, not the shared key of at(); refused() has already entered the label
// under the ancestors.
bool FlushRuleKnowledge::refusedIn(const std::string& set, const std::string& label) const
{
    const auto labels = m_refused.find(set);
    return labels != m_refused.end() && labels->second.count(label);
}

// The shared empty set lets a reference be returned when nothing was refused. A reference to a
// real entry dies when sessionBegins() clears the map.
const std::set<std::string>& FlushRuleKnowledge::refusedLabels(const std::string& set) const
{
    static const std::set<std::string> none;
    const auto labels = m_refused.find(set);
    return labels == m_refused.end() ? none : labels->second;
}

// A label refused or removed elsewhere is never fresh again, not even in a later session, because
// neither of those two sets is cleared.
bool FlushRuleKnowledge::fresh(const FlushRuleModel& model, const std::string& set, const std::string& label) const
{
    return !model.knows(set, label) && !m_everRefused.count(at(set, label)) && !m_burnt.count(at(set, label));
}

// A label that has been stored as an element value is kept from removal in every set sharing its
// key. Entries are not taken out when the value is overwritten, so the answer errs towards false.
bool FlushRuleKnowledge::removable(const std::string& set, const std::string& label) const
{
    return !m_values.count(at(set, label));
}

// Adds to removable() that this session's side must not have touched the label, under any set with
// the same root.
bool FlushRuleKnowledge::removableElsewhere(const FlushRuleModel& model, const std::string& set,
                                            const std::string& label) const
{
    return usable(model, set, label) && !m_touched.count(at(set, label)) && removable(set, label);
}

// A whole array covers every tuple of its domains, so one unsettled, stale or refused label in any
// domain rules it out, where a single-entry write would only need its own key to be usable.
bool FlushRuleKnowledge::arrayWritable(const FlushRuleModel& model, const std::string& identifier) const
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    if (shape.kind == DemoSchema::Element)
        return false;
    long tuples = 1;
    for (const std::string& domain : shape.domains) {
        const std::string root = DemoSchema::rootOf(domain);
        // An integer domain is marked stale under its own name, other domains under their root,
        // hence both lookups. The root "Integers" is not asked whether it is settled.
        if (!model.settled(domain) || (root != "Integers" && !model.settled(root)) || m_staleRoots.count(root) ||
            m_staleRoots.count(domain) || !refusedLabels(domain).empty())
            return false;
        const std::vector<std::string> members = model.members(domain);
        for (const std::string& label : members) {
            if (!usable(model, domain, label))
                return false;
        }
        tuples *= static_cast<long>(members.size());
    }
    // An empty domain makes the product 0 and is turned down. Domains of 100 and 200 labels give
    // 20000 and pass; 100 and 201 give 20100 and do not.
    return tuples > 0 && tuples <= 20000;
}

bool FlushRuleKnowledge::valueUsable(const FlushRuleModel& model, const std::string& name,
                                     const std::string& value) const
{
    const DemoSchema::Scalar shape = DemoSchema::valueShape(name);
    const DemoSchema::Kind kind = shape.kind;
    const std::string& range = shape.range;
    switch (kind) {
    case DemoSchema::Double:
    case DemoSchema::Int:
        return isNumber(value);
    // Any text passes here, even one too long or badly encoded; the step kinds that cannot take
    // such a text test for it themselves.
    case DemoSchema::Text:
        return true;
    case DemoSchema::Element:
        return usable(model, range, value);
    }
    return false;
}

// With refusedAllowed, a position may also hold a label refused in this session for exactly that
// domain or, through refused(), for a set below it.
bool FlushRuleKnowledge::keyUsable(const FlushRuleModel& model, const std::vector<std::string>& domains,
                                   const std::vector<std::string>& key, bool refusedAllowed) const
{
    if (key.size() != domains.size())
        return false;
    for (size_t p = 0; p < key.size(); ++p) {
        if (!usable(model, domains[p], key[p]) && !(refusedAllowed && refusedIn(domains[p], key[p])))
            return false;
    }
    return true;
}

// The switch has no default; a kind that matches no case falls through to false.
bool FlushRuleKnowledge::applicable(const FlushRuleStep& step, const FlushRuleModel& model) const
{
    switch (step.kind) {
    case FlushRuleStep::SetValue: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        return keyUsable(model, shape.domains, step.key, true) && valueUsable(model, step.target, step.value);
    }
    case FlushRuleStep::Insert: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        if (step.key.size() != shape.domains.size() || !valueUsable(model, step.target, step.value))
            return false;
        for (size_t p = 0; p < step.key.size(); ++p) {
            const std::string& domain = shape.domains[p];
            const std::string root = DemoSchema::rootOf(domain);
            const bool inRoot = root == "Integers" ? true : usable(model, root, step.key[p]);
            // Three ways for a label to fit: already usable in the domain, entirely new, or usable
            // in the root while the domain surely lacks it. The last needs the burnt test for
            // integer sets, whose root is not checked.
            if (!usable(model, domain, step.key[p]) && !fresh(model, domain, step.key[p]) &&
                !(inRoot && model.lacks(domain, step.key[p]) && !m_burnt.count(at(domain, step.key[p]))))
                return false;
        }
        return true;
    }
    case FlushRuleStep::ViewWrite:
        return step.target == "P" && usable(model, "T0", step.label) &&
               keyUsable(model, {"T1", "T2"}, step.key, false) && isNumber(step.value);
    case FlushRuleStep::WholeArray:
        return arrayWritable(model, step.target);
    // Needs at least one usable label in each domain, and a Double identifier.
    case FlushRuleStep::Burst: {
        for (const std::string& domain : DemoSchema::identifier(step.target).domains) {
            if (usableMembers(model, domain).empty())
                return false;
        }
        return DemoSchema::identifier(step.target).kind == DemoSchema::Double;
    }
    case FlushRuleStep::SetAdd: {
        const DemoSchema::Set& shape = DemoSchema::set(step.target);
        if (shape.integer)
            return model.lacks(step.target, step.label) && !m_burnt.count(at(step.target, step.label));
        if (fresh(model, step.target, step.label))
            return true;
        // A label that is not new can still be added to a subset when its parent has it and the
        // subset surely lacks it.
        return !shape.parent.empty() && usable(model, shape.parent, step.label) && model.lacks(step.target, step.label);
    }
    case FlushRuleStep::SetRemove:
        return usable(model, step.target, step.label) && removable(step.target, step.label);
    case FlushRuleStep::SetLabels: {
        const DemoSchema::Set& shape = DemoSchema::set(step.target);
        std::set<std::string> listed;
        for (const std::string& label : step.list) {
            // A label listed twice makes the step inapplicable.
            if (!listed.insert(label).second)
                return false;
            const bool fromParent = !shape.parent.empty() && shape.parent != "Integers" &&
                                    usable(model, shape.parent, label) && model.lacks(step.target, label);
            const bool newInteger = shape.integer && model.lacks(step.target, label) &&
                                    !m_burnt.count(at(step.target, label));
            if (!usable(model, step.target, label) && !fresh(model, step.target, label) && !fromParent && !newInteger)
                return false;
        }
        if (!step.flag)
            return true;
        if (shape.parent.empty() || !model.settled(step.target))
            return false;
        // With the flag set, members missing from the list are held to the conditions of a
        // removal, so each must be removable and not burnt. That takes a settled set, as otherwise
        // the members are not surely known.
        for (const std::string& member : model.members(step.target)) {
            if (!listed.count(member) && (!removable(step.target, member) || m_burnt.count(at(step.target, member))))
                return false;
        }
        return true;
    }
    case FlushRuleStep::SetEmpty: {
        if (DemoSchema::set(step.target).parent.empty() || !model.settled(step.target))
            return false;
        for (const std::string& member : model.members(step.target)) {
            if (!removable(step.target, member))
                return false;
        }
        return true;
    }
    case FlushRuleStep::ScalarWrite:
        // "best" also takes a label of S0 refused in this session, which valueUsable() would turn
        // down.
        if (step.target == "best")
            return usable(model, "S0", step.value) || refusedIn("S0", step.value);
        return valueUsable(model, step.target, step.value);
    case FlushRuleStep::ScalarViewWrite: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        return keyUsable(model, shape.domains, step.key, false) && valueUsable(model, step.target, step.value) &&
               !(shape.kind == DemoSchema::Text && (badEncoding(step.value) || tooLong(step.value)));
    }
    case FlushRuleStep::ValueIterate:
    case FlushRuleStep::ProcedureRun:
    case FlushRuleStep::ReadThrough:
        return true;
    case FlushRuleStep::ViewFlush: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        // The first domain is fixed by the step's label, so key covers the remaining ones: with
        // three domains it has two labels.
        const std::vector<std::string> free(shape.domains.begin() + 1, shape.domains.end());
        return usable(model, shape.domains[0], step.label) && keyUsable(model, free, step.key, false) &&
               valueUsable(model, step.target, step.value) &&
               !(shape.kind == DemoSchema::Text && (badEncoding(step.value) || tooLong(step.value)));
    }
    case FlushRuleStep::DataEmpty: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        // With the flag a single entry is meant, given by its full key; otherwise label narrows
        // the step to one slice of the first domain, or is empty for no narrowing.
        if (step.flag)
            return keyUsable(model, shape.domains, step.key, false);
        return step.label.empty() || usable(model, shape.domains[0], step.label);
    }
    case FlushRuleStep::OtherAdd: {
        const DemoSchema::Set& shape = DemoSchema::set(step.otherSet);
        if (shape.integer || !fresh(model, step.otherSet, step.label))
            return false;
        if (step.target.empty())
            return true;
        // The other session writes over its new label and labels the model
        // knows surely, an entry this session has no write of pending.
        const DemoSchema::Identifier& data = DemoSchema::identifier(step.target);
        for (size_t p = 0; p < step.key.size(); ++p) {
            // On the host already: this session's set writes of it may still
            // be buffered.
            const std::string& domain = data.domains[p];
            if (step.key[p] != step.label &&
                (!usable(model, domain, step.key[p]) || model.pending(domain, step.key[p]) ||
                 model.pending(DemoSchema::rootOf(domain), step.key[p])))
                return false;
            // The new label may stand only at positions whose domain is the set it is added to or
            // one that contains it.
            if (step.key[p] == step.label && !DemoSchema::within(step.otherSet, data.domains[p]) &&
                step.otherSet != data.domains[p])
                return false;
        }
        return step.key.size() == data.domains.size() && !model.pendingEntry(step.target, step.key) &&
               isNumber(step.value);
    }
    case FlushRuleStep::RefusalSetup: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        if (!keyUsable(model, shape.domains, step.key, false) || !valueUsable(model, step.target, step.value) ||
            !removableElsewhere(model, step.otherSet, step.label))
            return false;
        // The label to be removed by the other session must occur in the key, at a domain lying
        // within the set it is removed from; otherwise the removal would not concern this write.
        for (size_t p = 0; p < shape.domains.size(); ++p) {
            if (step.key[p] == step.label && DemoSchema::within(shape.domains[p], step.otherSet))
                return true;
        }
        return false;
    }
    case FlushRuleStep::OtherRemove:
        return removableElsewhere(model, step.otherSet, step.label);
    case FlushRuleStep::UpdateData:
    case FlushRuleStep::UpdateDataChanged:
    case FlushRuleStep::CloseAllData:
    case FlushRuleStep::ClearBuffers:
    case FlushRuleStep::CloseSession:
    case FlushRuleStep::TransportLoss:
        return true;
    case FlushRuleStep::SetClose:
        return step.label.empty() || (usable(model, step.target, step.label) && removable(step.target, step.label));
    }
    return false;
}

void FlushRuleKnowledge::touched(const std::string& set, const std::string& label)
{
    m_touched.insert(at(set, label));
}

void FlushRuleKnowledge::holdsValue(const std::string& range, const std::string& label)
{
    m_values.insert(at(range, label));
}

// Enters the label for the set and each ancestor short of "Integers", not for sets below or beside
// it. The run-long entry goes through at() and so makes the label unusable in all sets of that
// root.
void FlushRuleKnowledge::refused(const std::string& set, const std::string& label)
{
    for (std::string s = set; !s.empty() && s != "Integers"; s = DemoSchema::set(s).parent)
        m_refused[s].insert(label);
    m_everRefused.insert(at(set, label));
}

// The label stays burnt for the whole run, while the root counts as stale only until the next
// session begins.
void FlushRuleKnowledge::removedElsewhere(const std::string& set, const std::string& label)
{
    m_burnt.insert(at(set, label));
    const std::string root = DemoSchema::rootOf(set);
    m_staleRoots.insert(root == "Integers" ? set : root);
}

void FlushRuleKnowledge::addedElsewhere(const std::string& set, const std::string& label)
{
    m_foreign.insert(at(set, label));
    const std::string root = DemoSchema::rootOf(set);
    m_staleRoots.insert(root == "Integers" ? set : root);
}

// Burnt, ever refused, touched and value labels are left alone on purpose of the queries above,
// which rely on them across sessions.
void FlushRuleKnowledge::sessionBegins()
{
    m_refused.clear();
    m_staleRoots.clear();
    m_foreign.clear();
}

} // namespace E2e
