/*
 * Turns the steps of a run into single lines of text and back, words them for a person to read,
 * and converts labels between UTF-8 and the 8-bit encodings. A step is packed in layers: each
 * entry becomes a list, the entries become a list of those lists, and all fields are joined by
 * tabs. Each layer escapes what the layer inside it wrote, so reading takes the layers off from
 * the outside in, one unescaping for each. The wording of describe() goes one way only; parse()
 * reads just the tabbed form. The functions share constant tables but keep no state between calls.
 */
#include "SessionsRuleStep.h"

#include "FlushRuleStep.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace E2e {

namespace {

// The tab parts the fields of a line, the 0x1f character the items of a list within a field. Both
// are among the characters escaped() replaces, so neither can appear inside a field or item as
// plain text.
const char kSeparator = '\t';
const char kItem = '\x1f';

// Writes the separators, line ends and the escape sign itself as % and two hex digits, so a tab
// becomes %09. Escaping % as well is what lets lists nest: a label's % is %25 after one layer and
// %2525 after two, and each unescaping removes exactly one layer. Other bytes, those of UTF-8
// sequences included, pass unchanged.
std::string escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c == kItem) {
            // Room for the %, two hex digits and the terminating null; c is unsigned, so its value
            // never needs a third digit.
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the %: for %09 the test is 0 + 2 < 3. A % closer to
        // the end is kept as it stands. Moving past both digits also means that a % just decoded
        // is not taken for the start of another escape.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Indexed by the value of Kind, so the order here must follow the enum; a kind added in the middle
// of one needs its name at the same place in the other. The names are also what serialized()
// writes, so a renamed kind makes lines written before unreadable to parse().
const char* const kKindNames[] = {"Add",         "Remove",       "SetLabels",   "Empty",       "WriteValues",
                                  "InsertValue", "WriteScalar",  "AppendLabels", "WriteArray", "AddAndWrite",
                                  "WriteHeld",   "EmptyData",    "SendThen",    "WalkBegin",    "WalkMore",    "IterateBegin", "IterateMore",
                                  "ReadTuple",   "HoldElement",  "HoldTuple",   "ReadHeld",    "Contains",
                                  "Cardinality", "ReadScalar",   "Poll",        "Open",        "CloseAll",
                                  "Join",        "Close"};

std::string listText(const std::vector<std::string>& list)
{
    std::string text;
    // Shows at most 12 labels to keep the line short. The count added after them is that of the
    // whole list: 15 labels give the first 12, then "... (15 labels)".
    for (size_t i = 0; i < list.size() && i < 12; ++i)
        text += (i ? ", " : "") + FlushRuleStep::shownLabel(list[i]);
    if (list.size() > 12)
        text += ", ... (" + std::to_string(list.size()) + " labels)";
    return text;
}

std::string tupleText(const SessionsRuleStep::Key& key)
{
    std::string text = "(";
    for (size_t i = 0; i < key.size(); ++i)
        text += (i ? ", " : "") + FlushRuleStep::shownLabel(key[i]);
    return text + ")";
}

} // namespace

std::set<std::string> roadsSwitchedOff()
{
    std::set<std::string> off;
    const char* text = std::getenv("VARNU_SESSIONS_RULE_OFF");
    std::string item;
    // An unset variable reads as an empty text and gives an empty set. The terminating null is
    // handled like a comma, so the last name is stored before the loop ends. Empty names are
    // dropped and spaces skipped wherever they stand: "a, b,,c" gives a, b and c.
    for (const char* c = text ? text : "";; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!item.empty())
                off.insert(item);
            item.clear();
            if (*c == '\0')
                break;
        } else if (*c != ' ') {
            item += *c;
        }
    }
    return off;
}

// A list as one field: its count, then each item.
std::string joinList(const std::vector<std::string>& items)
{
    std::string field = std::to_string(items.size());
    for (const std::string& item : items)
        field += kItem + escaped(item);
    return field;
}

std::vector<std::string> splitList(const std::string& field)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(field);
    while (std::getline(in, part, kItem))
        parts.push_back(part);
    // The leading count decides how many items come back, because getline yields nothing after a
    // final separator. The list of "a" and an empty text is written as 2, a and an empty item;
    // only "2" and "a" are split off, and the count restores the empty one. It also tells an empty
    // list (0) from a list of one empty text (1).
    std::vector<std::string> items;
    const size_t count = parts.empty() ? 0 : std::strtoul(parts[0].c_str(), nullptr, 10);
    for (size_t i = 0; i < count; ++i)
        items.push_back(i + 1 < parts.size() ? unescaped(parts[i + 1]) : "");
    return items;
}

std::string joinFields(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? std::string(1, kSeparator) : "") + escaped(fields[i]);
    return line;
}

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, kSeparator))
        fields.push_back(unescaped(field));
    // getline does not report an empty field after the last tab, so it is added here. Without it a
    // step with an empty extraLabel, the last field, would come back with 15 fields and be refused
    // by parse().
    if (!line.empty() && line.back() == kSeparator)
        fields.push_back("");
    return fields;
}

std::string SessionsRuleStep::serialized() const
{
    // Each entry is flattened to its key's labels with the value last, so a key (a, b) with value
    // 5 becomes a list of three items. Keys of differing lengths need no length of their own, as
    // parse() takes the last item off as the value.
    std::vector<std::string> entryItems;
    for (const Entry& entry : entries) {
        Key item = entry.first;
        item.push_back(entry.second);
        entryItems.push_back(joinList(item));
    }
    // The order and number of these fields are a contract with parse(), which reads them by
    // position, 0 to 15. A field added or moved here must be changed there too, along with its
    // check for 16.
    return joinFields({std::to_string(actor), kKindNames[kind], target, label, value, joinList(key), joinList(list),
                       joinList(entryItems), std::to_string(slot), std::to_string(count), std::to_string(ahead),
                       std::to_string(option), cased ? "1" : "0", stale ? "1" : "0", extra, extraLabel});
}

// A line with the wrong number of fields leaves step untouched. A later failure leaves it
// overwritten, wholly or in part, so step is to be used only when the result is true.
bool SessionsRuleStep::parse(const std::string& line, SessionsRuleStep& step)
{
    const std::vector<std::string> fields = splitFields(line);
    if (fields.size() != 16)
        return false;
    // Starts from the defaults, so that nothing of a step parsed earlier into the same object
    // remains, its entries above all, which are appended below.
    step = SessionsRuleStep();
    step.actor = std::atoi(fields[0].c_str());
    bool known = false;
    // Relies on Add being the first kind and Close the last; a kind placed after Close would not
    // be recognised. An unknown name leaves the kind at its default, and the remaining fields are
    // still read before false is returned.
    for (int k = Add; k <= Close; ++k) {
        if (fields[1] == kKindNames[k]) {
            step.kind = static_cast<Kind>(k);
            known = true;
        }
    }
    step.target = fields[2];
    step.label = fields[3];
    step.value = fields[4];
    step.key = splitList(fields[5]);
    step.list = splitList(fields[6]);
    for (const std::string& item : splitList(fields[7])) {
        Key parts = splitList(item);
        // serialized() puts at least the value into each entry, so an entry without items cannot
        // be its work. The check also keeps back() and pop_back() off an empty list.
        if (parts.empty())
            return false;
        const std::string value = parts.back();
        parts.pop_back();
        step.entries.push_back(Entry(parts, value));
    }
    step.slot = std::atoi(fields[8].c_str());
    step.count = std::atoi(fields[9].c_str());
    step.ahead = std::atoi(fields[10].c_str());
    step.option = std::atoi(fields[11].c_str());
    step.cased = fields[12] == "1";
    step.stale = fields[13] == "1";
    step.extra = fields[14];
    step.extraLabel = fields[15];
    return known;
}

std::string SessionsRuleStep::describe(bool writerActor) const
{
    std::ostringstream out;
    // A kind that writes is marked w whatever the caller passes; writerActor matters only for
    // reader kinds, which a writer may take too.
    out << (isWriter() || writerActor ? "w" : "r") << actor << ": ";
    if (stale)
        out << "(from its kept copies) ";
    if (cased)
        out << "(labels in the other case) ";
    const std::string slotText = "#" + std::to_string(slot);
    switch (kind) {
    case Add:
        out << target << ".add(" << FlushRuleStep::shownLabel(label) << "), updateData(0)";
        break;
    case Remove:
        out << target << ".remove(" << FlushRuleStep::shownLabel(label) << "), updateData(0)";
        break;
    case SetLabels:
        out << target << ".setLabels([" << listText(list) << "]), updateData(0)";
        break;
    case AppendLabels:
        out << target << ".appendLabels([" << listText(list) << "]), updateData(0)";
        break;
    case WriteArray:
        if (!extra.empty())
            out << extra << ".add(" << FlushRuleStep::shownLabel(extraLabel) << "); ";
        out << target;
        if (!label.empty())
            out << " view fixing position 0 to " << FlushRuleStep::shownLabel(label);
        // A count of 1 has a meaning here only when extra is set, so both are tested before the
        // late walk is mentioned.
        out << ": the domain counted and walked" << (count == 1 && !extra.empty() ? " (" + extra + " after the call)" : "")
            << ", " << (option == 1 ? "setValuesCMO" : "setValues")
            << " (values from " << value;
        if (!list.empty())
            out << ", element values taken in turn from [" << listText(list) << "]";
        out << "), updateData(0)";
        break;
    case AddAndWrite:
        out << target << ".add(" << FlushRuleStep::shownLabel(label) << "); ";
        // Only the value "EP" selects the write by tuple; any other value is worded as a write to
        // best, where option 1 adds the element object.
        if (value == "EP")
            out << "EP.setValue(" << tupleText(key) << ", " << FlushRuleStep::shownLabel(label) << ")";
        else
            out << "best.setValue(" << (option == 1 ? "element " : "") << FlushRuleStep::shownLabel(label) << ")";
        out << ", updateData(0)";
        break;
    case WriteHeld:
        out << target << " tuple " << slotText
            << (option == 0 ? " set to " + tupleText(key) + " (missing labels added first)"
                            : " as it stands " + tupleText(key))
            << ": setValue(" << FlushRuleStep::shownLabel(value) << "), updateData(0), read back through it";
        break;
    case Empty:
        out << target << ".empty(), updateData(0)";
        break;
    case WriteValues:
        for (size_t i = 0; i < entries.size(); ++i)
            out << (i ? "; " : "") << target << ".setValue(" << tupleText(entries[i].first) << ", "
                << FlushRuleStep::shownLabel(entries[i].second) << ")";
        out << "; updateData(0)";
        break;
    case InsertValue:
        out << target << ".insert(" << tupleText(key) << ", " << FlushRuleStep::shownLabel(value) << "), updateData(0)";
        break;
    case WriteScalar:
        out << target << ".setValue(" << FlushRuleStep::shownLabel(value) << "), updateData(0)";
        break;
    case WalkBegin:
        out << target << " walk " << slotText << " begins, " << count << " elements"
            << (option == 1 ? ", each one's ordinal first" : "");
        break;
    case WalkMore:
        out << "walk " << slotText << ": " << count << " more elements (reset first if refused)"
            << (option == 1 ? ", each one's ordinal first" : "");
        break;
    case IterateBegin:
        out << target << " value iteration " << slotText;
        if (!label.empty())
            out << " over a filter fixing position 0 to " << FlushRuleStep::shownLabel(label);
        out << " begins (blocks of " << ahead << "), " << count << " entries"
            << (option == 1 ? ", each read again by its tuple" : "");
        break;
    case IterateMore:
        out << "value iteration " << slotText << ": " << (option == 2 ? "reset, then " : "") << count
            << " more entries (reset first if refused)" << (option == 1 ? ", each read again by its tuple" : "");
        break;
    case ReadTuple:
        out << target << " read at " << tupleText(key);
        break;
    case HoldElement:
        out << target << ".createElement() " << slotText << ", setLabel(" << FlushRuleStep::shownLabel(label) << ")";
        break;
    case HoldTuple:
        out << target << ".createTuple() " << slotText << ", setTuple" << tupleText(key);
        break;
    case ReadHeld:
        out << "held " << slotText << ": "
            << (option == 1 ? "ordinal, label, contains"
                            : option == 2 ? "ordinal only" : option == 3 ? "contains only" : "labels, ordinal, contains, value");
        break;
    case Contains:
        out << target << ".contains(" << FlushRuleStep::shownLabel(label) << ")";
        break;
    case Cardinality:
        out << target << ".getCardinality()";
        break;
    case ReadScalar:
        out << target << " read";
        break;
    case Poll:
        out << "run Wait (0 ms), " << (target.empty() ? "" : target + ".close(), ") << "updateData(changed, 0)";
        break;
    case Open:
        out << "open " << target;
        break;
    case CloseAll:
        out << "closeAllData(), then close what it ended";
        break;
    case Join:
        out << target << " read at the tuple of value iteration " << slotText;
        break;
    case Close:
        out << target << ".close() (its walks and held elements ended first)";
        break;
    // The braces give view a scope of its own; without them the jump to the case below would pass
    // over its initialisation, which C++ does not allow.
    case EmptyData: {
        const std::string view = label.empty() ? target : target + " view " + slotText + " fixing position 0 to " +
                                                               FlushRuleStep::shownLabel(label);
        out << (option == 0 ? view + ".empty()"
                            : option == 1 ? view + ".getCardinality(), " + view + ".empty()"
                                          : view + ".getCardinality() (nothing written)")
            << ", updateData(0)";
        break;
    }
    case SendThen:
        for (size_t i = 0; i < entries.size(); ++i)
            out << (i ? "; " : "") << target << ".setValue(" << tupleText(entries[i].first) << ", "
                << FlushRuleStep::shownLabel(entries[i].second) << ")";
        out << "; " << target << ".flush(); ";
        // The breaks in here leave only this inner switch, so each option goes on to the shared
        // updateData(0) ending after it.
        switch (option) {
        case 0:
            out << target << ": the domain counted and walked, setValues (values from " << value << ")";
            break;
        case 1:
            out << target << " read at " << tupleText(key);
            break;
        case 2:
            out << extra << ".empty()";
            break;
        default:
            out << target << ".getCardinality()";
            break;
        }
        out << ", updateData(0)";
        break;
    }
    return out.str();
}

// Swaps case in both directions, so "Ab1" becomes "aB1" and a second call restores the text. The
// bytes of multi-byte UTF-8 characters are all 0x80 or above and match neither range, so accented
// letters keep their case.
std::string EncodedText::otherCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Decodes text one character at a time and writes each code point as one byte. On false, encoded
// holds the characters before the one that did not fit, except that UTF-8 never fails. The result
// must not be the same string as text, which is still being read after encoded is cleared.
bool EncodedText::encode(const std::string& text, const std::string& encoding, std::string& encoded)
{
    if (encoding == "UTF-8") {
        encoded = text;
        return true;
    }
    // Every encoding name other than UTF-8 and ASCII is treated as ISO-8859-1, whose 256
    // characters are the first 256 code points.
    const unsigned limit = encoding == "ASCII" ? 0x80 : 0x100;
    encoded.clear();
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        size_t length = 1;
        // The lead byte tells the length of the sequence and holds the top bits of the code point;
        // each following byte adds six. For é (C3 A9) 0x03 is shifted and joined with 0x29 to
        // 0xE9, which fits ISO-8859-1 but not ASCII. The euro sign (E2 82 AC) gives 0x20AC and
        // fits neither.
        if (c >= 0xf0) {
            code = c & 0x07;
            length = 4;
        } else if (c >= 0xe0) {
            code = c & 0x0f;
            length = 3;
        } else if (c >= 0xc0) {
            code = c & 0x1f;
            length = 2;
        }
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        if (code >= limit)
            return false;
        encoded += static_cast<char>(code);
        i += length;
    }
    return true;
}

std::string EncodedText::decode(const std::string& text, const std::string& encoding)
{
    if (encoding == "UTF-8")
        return text;
    std::string utf8;
    for (unsigned char c : text) {
        // Bytes from 0x80 to 0xFF become two UTF-8 bytes, the top two bits in the first and the
        // lower six in the second: E9 gives C3 A9, the reverse of encode().
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return utf8;
}

} // namespace E2e
