/*
 * Turns a recorded read into one line of text and back, and into a sentence for a person to read.
 * serialized() writes 28 fields in a fixed order and parse() takes them by position, so the two
 * must change together. List fields are packed with joinList before the line is joined, and
 * entries are packed twice. describe() chooses what to print by kind, using name tables indexed by
 * the enum values, and passes labels through shown(), which gives the unreadable marker a
 * printable form.
 */
#include "SessionsRuleObservation.h"

#include "FlushRuleStep.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace E2e {

// The leading control byte keeps the marker apart from a real label spelled "(unreadable)".
// Comparisons use the whole string, so the byte must stay.
const std::string SessionsRuleObservation::kUnreadable = "\x01(unreadable)";

// steady_clock does not jump when the wall clock is set, so the recorded times can be ordered and
// compared.
int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Indexed by Kind, so the order must follow the enum, and a new kind needs its word at the same
// place.
const char* const kKindNames[] = {"walk",         "iteration", "tuple read", "hold",       "held element",
                                  "held tuple",   "contains",  "cardinality", "scalar read", "poll"};
// Indexed by End: 0 is open, 1 complete, 2 refused.
const char* const kEndNames[] = {"open", "complete", "refused"};

// The marker is tested before the text is formatted as a label, so it prints as a bare word and
// not as a quoted one.
std::string shown(const std::string& text)
{
    return text == SessionsRuleObservation::kUnreadable ? "(unreadable)" : FlushRuleStep::shownLabel(text);
}

} // namespace

std::string SessionsRuleObservation::kindName() const
{
    return kKindNames[kind];
}

std::string SessionsRuleObservation::serialized() const
{
    std::vector<std::string> entryItems;
    for (const SessionsRuleStep::Entry& entry : entries) {
        // An entry becomes one list, the key's labels followed by the value: key (a, b) with value
        // 5 is packed as a, b, 5. The key needs no length of its own, as parse() takes the last
        // item for the value.
        SessionsRuleStep::Key item = entry.first;
        item.push_back(entry.second);
        entryItems.push_back(joinList(item));
    }
    return joinFields({std::to_string(kind), std::to_string(actor), encoding, std::to_string(step),
                       std::to_string(lastStep), target, label, joinList(key), joinList(labels), joinList(list),
                       joinList(entryItems), value, std::to_string(number), flag ? "1" : "0", std::to_string(end),
                       std::to_string(floorNs), std::to_string(startNs), std::to_string(endNs),
                       readAfterReport ? "1" : "0", std::to_string(pollsDuring), holds ? "1" : "0",
                       joinList(messages), std::to_string(reportNs), std::to_string(createdNs), fresh ? "1" : "0",
                       std::to_string(epoch), std::to_string(asked), writer ? "1" : "0"});
}

bool SessionsRuleObservation::parse(const std::string& line, SessionsRuleObservation& o)
{
    const std::vector<std::string> f = splitFields(line);
    // A wrong field count is refused before o is touched. The later refusals leave o filled in
    // part or whole, so its contents mean nothing when parse() returns false.
    if (f.size() != 28)
        return false;
    o = SessionsRuleObservation();
    o.kind = static_cast<Kind>(std::atoi(f[0].c_str()));
    o.actor = std::atoi(f[1].c_str());
    o.encoding = f[2];
    o.step = std::strtoul(f[3].c_str(), nullptr, 10);
    o.lastStep = std::strtoul(f[4].c_str(), nullptr, 10);
    o.target = f[5];
    o.label = f[6];
    o.key = splitList(f[7]);
    o.labels = splitList(f[8]);
    o.list = splitList(f[9]);
    for (const std::string& item : splitList(f[10])) {
        SessionsRuleStep::Key parts = splitList(item);
        // The value is taken from the back, and back() on an empty list would be undefined.
        if (parts.empty())
            return false;
        const std::string value = parts.back();
        parts.pop_back();
        o.entries.push_back(SessionsRuleStep::Entry(parts, value));
    }
    o.value = f[11];
    o.number = std::strtol(f[12].c_str(), nullptr, 10);
    o.flag = f[13] == "1";
    o.end = static_cast<End>(std::atoi(f[14].c_str()));
    o.floorNs = std::strtoll(f[15].c_str(), nullptr, 10);
    o.startNs = std::strtoll(f[16].c_str(), nullptr, 10);
    o.endNs = std::strtoll(f[17].c_str(), nullptr, 10);
    o.readAfterReport = f[18] == "1";
    o.pollsDuring = std::atoi(f[19].c_str());
    o.holds = f[20] == "1";
    o.messages = splitList(f[21]);
    o.reportNs = std::strtoll(f[22].c_str(), nullptr, 10);
    o.createdNs = std::strtoll(f[23].c_str(), nullptr, 10);
    o.fresh = f[24] == "1";
    o.epoch = std::atoi(f[25].c_str());
    o.asked = std::atoi(f[26].c_str());
    o.writer = f[27] == "1";
    // Both enums were cast from plain numbers and serve as table indexes in describe(), so a kind
    // outside 0 to 9 or an end outside 0 to 2 is refused.
    return o.kind >= Walk && o.kind <= Poll && o.end >= Open && o.end <= Refused;
}

std::string SessionsRuleObservation::describe() const
{
    std::ostringstream out;
    // Steps are stored from 0 and printed from 1: step 3 with lastStep 8 prints as "step 4 to 9".
    out << (writer ? "w" : "r") << actor << " (" << encoding << "), step " << (step + 1);
    if (lastStep != step)
        out << " to " << (lastStep + 1);
    out << ": " << kKindNames[kind];
    if (!target.empty())
        out << " of " << target;
    if (!label.empty())
        out << " " << shown(label);
    if (!key.empty()) {
        out << " at (";
        for (size_t i = 0; i < key.size(); ++i)
            out << (i ? ", " : "") << shown(key[i]);
        out << ")";
    }
    out << ": ";
    switch (kind) {
    case Walk:
    case HeldTuple:
    case Poll: {
        if (kind == Walk)
            out << kEndNames[end] << (fresh ? " (first load)" : "") << ", " << labels.size() << " elements:";
        const size_t limit = 40;
        // list can be shorter than labels, so its length is checked for each element.
        for (size_t i = 0; i < labels.size() && i < limit; ++i)
            out << " " << shown(labels[i]) << (kind == Walk && i < list.size() ? ":" + list[i] : "");
        if (labels.size() > limit)
            out << " ...";
        if (kind == HeldTuple)
            out << "; value " << shown(value);
        if (kind == Poll && labels.empty())
            out << "(nothing listed)";
        break;
    }
    case Iteration: {
        out << kEndNames[end] << ", " << entries.size() << " entries:";
        const size_t limit = 12;
        for (size_t i = 0; i < entries.size() && i < limit; ++i) {
            out << " (";
            for (size_t p = 0; p < entries[i].first.size(); ++p)
                out << (p ? ", " : "") << shown(entries[i].first[p]);
            out << ") " << shown(entries[i].second);
            // An item is one digit, a space and the value: "1 x" prints as valid 1 and x, and "0 "
            // has only two characters and prints an empty value.
            if (i < list.size())
                out << " [by its tuple: valid " << list[i].substr(0, 1) << ", "
                    << shown(list[i].size() > 2 ? list[i].substr(2) : "") << "]";
        }
        if (entries.size() > limit)
            out << " ...";
        break;
    }
    case TupleRead:
    case Scalar:
        out << shown(value) << (kind == TupleRead && !holds ? " (through a tuple holding no element)" : "");
        break;
    case Hold:
        out << (flag ? "holds it" : "holds nothing");
        break;
    case HeldElement:
        // asked is a bit mask: 7 prints all three answers, 2 the ordinal alone.
        if (asked & 1)
            out << "label " << shown(value) << " ";
        if (asked & 2)
            out << "ordinal " << number << " ";
        if (asked & 4)
            out << "contains " << (flag ? "true" : "false");
        break;
    case Contains:
        out << (flag ? "true" : "false");
        break;
    case Cardinality:
        out << number << (fresh ? " (first count)" : "");
        break;
    }
    if (!messages.empty()) {
        out << "; messages:";
        for (const std::string& m : messages)
            out << " [" << FlushRuleStep::shownText(m) << "]";
    }
    return out.str();
}

} // namespace E2e
