/*
 * Turns one step of a run into a line of readable text, worded like the call it stands for.
 * FlushRuleStep::describe picks the wording by kind and hands keys, lists and values to small
 * helpers, which in turn pass labels through shownLabel. Labels and long texts are escaped and
 * cut, so that binary or very long content stays readable. Nothing here changes a step or keeps
 * state between calls.
 */
#include "FlushRuleStep.h"

#include <cstdio>
#include <sstream>

namespace E2e {

namespace {

// The first at most limit bytes of text, bytes outside printable ASCII
// escaped as \xNN.
std::string escaped(const std::string& text, size_t limit)
{
    std::string shown;
    // The loop variable is unsigned so that bytes from 0x80 up compare and print as 128 to 255. As
    // a negative char, 0xe9 would be widened to int and print as ffffffe9 instead of e9.
    for (unsigned char c : text.substr(0, limit)) {
        if (c < 0x20 || c >= 0x7f) {
            // An escape takes four characters and the terminator, so eight bytes hold it.
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            shown += code;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

} // namespace

std::string FlushRuleStep::shownLabel(const std::string& label)
{
    // The limit counts bytes before escaping: a label of 41 bytes shows its first 12, which can
    // take up to 48 characters if all need an escape, then the full size. A label of exactly 40
    // bytes is shown whole.
    if (label.size() > 40)
        return "'" + escaped(label, 12) + "...(" + std::to_string(label.size()) + " bytes)'";
    return "'" + escaped(label, label.size()) + "'";
}

std::string FlushRuleStep::shownText(const std::string& text)
{
    // Unlike a label, the text gets no quotes. The size is added only above 400 bytes, so a result
    // without it holds the whole text.
    const std::string shown = escaped(text, 400);
    return text.size() > 400 ? shown + "...(" + std::to_string(text.size()) + " bytes)" : shown;
}

namespace {

// The key as a tuple of labels: a and b give ('a', 'b'), an empty key gives ().
std::string tupleText(const std::vector<std::string>& key)
{
    std::string text = "(";
    for (size_t i = 0; i < key.size(); ++i)
        text += (i ? ", " : "") + FlushRuleStep::shownLabel(key[i]);
    return text + ")";
}

std::string listText(const std::vector<std::string>& list)
{
    std::string text = "[";
    // Up to six labels are listed whole. A list of seven shows the first four, then "3 more" and
    // the last one; that count includes the last. The list is therefore never empty where back()
    // is called.
    const size_t shown = list.size() > 6 ? 4 : list.size();
    for (size_t i = 0; i < shown; ++i)
        text += (i ? ", " : "") + FlushRuleStep::shownLabel(list[i]);
    if (shown < list.size())
        text += ", ... " + std::to_string(list.size() - shown) + " more, last " + FlushRuleStep::shownLabel(list.back());
    return text + "]";
}

// A value as written: texts quoted and shortened, element values as labels.
std::string valueText(const std::string& target, const std::string& value)
{
    // The target's name decides how the value is shown. For targets not named here it is returned
    // as it stands, neither escaped nor shortened.
    if (target == "EP" || target == "best")
        return "element " + FlushRuleStep::shownLabel(value);
    if (target == "sP" || target == "title")
        return "text " + FlushRuleStep::shownLabel(value);
    return value;
}

std::string readBack(bool flag)
{
    return flag ? "; a fresh session reads the host back" : "";
}

} // namespace

// The meaning of flag, label and number depends on kind, so each case reads only the fields its
// kind uses. The switch has no default: a kind without a case yields an empty string.
std::string FlushRuleStep::describe() const
{
    std::ostringstream out;
    switch (kind) {
    case SetValue:
        out << target << ".setValue(" << tupleText(key) << ", " << valueText(target, value) << ")";
        break;
    case Insert:
        out << target << ".insert(" << tupleText(key) << ", " << valueText(target, value) << ")";
        break;
    case ViewWrite:
        out << target << " view fixed to " << shownLabel(label) << ": setValue(" << tupleText(key) << ", " << value
            << "); close the view";
        break;
    case WholeArray:
        out << target << (flag ? ".setValuesCMO" : ".setValues") << "(the domain in the session's order, values from "
            << number << ")";
        break;
    case Burst:
        // Only the number of writes and the number they are drawn with are printed, not the tuples
        // themselves.
        out << target << ": " << count << " buffered setValue over tuples drawn with " << number;
        break;
    case SetAdd:
        out << target << ".add(" << shownLabel(label) << ")";
        break;
    case SetRemove:
        out << target << ".remove(" << shownLabel(label) << ")";
        break;
    case SetLabels:
        out << target << (flag ? ".setLabels(" : ".appendLabels(") << listText(list) << ")";
        break;
    case SetEmpty:
        out << target << ".empty()";
        break;
    case ScalarWrite:
        out << target << ".setValue(" << (flag ? "an element object holding " : "") << valueText(target, value)
            << ")";
        break;
    case ScalarViewWrite:
        out << target << " scalar view at " << tupleText(key) << ": setValue(" << valueText(target, value)
            << "); close the view" << readBack(flag);
        break;
    case ValueIterate:
        out << target << ".createIterator(" << number << "), walked whole";
        break;
    case ProcedureRun:
        out << target << ".run()";
        break;
    case ViewFlush:
        out << target << " view fixed to " << shownLabel(label) << ": setValue(" << tupleText(key) << ", "
            << valueText(target, value) << "); flush(); close the view";
        break;
    case DataEmpty:
        // The flag is tested first: when it is set, the key picks the place and label is ignored.
        // Otherwise an empty label means the whole target and any other label a fixed view.
        if (flag)
            out << target << " scalar view at " << tupleText(key) << ": empty(); close the view";
        else if (label.empty())
            out << target << ".empty()";
        else
            out << target << " view fixed to " << shownLabel(label) << ": empty(); close the view";
        break;
    case OtherAdd:
        out << "another session: " << otherSet << ".add(" << shownLabel(label) << ")";
        // An empty target means that the other session only adds the label and writes no value.
        if (!target.empty())
            out << ", " << target << ".setValue(" << tupleText(key) << ", " << valueText(target, value) << ")";
        out << ", updateData(0), close";
        break;
    case ReadThrough:
        out << "the session reads values by tuple, set contents and cardinalities; a fresh session reads the host back";
        break;
    case RefusalSetup:
        out << target << ".setValue(" << tupleText(key) << ", " << valueText(target, value) << "); another session: "
            << otherSet << ".remove(" << shownLabel(label) << "), updateData(0), close";
        break;
    case OtherRemove:
        out << "another session: " << otherSet << ".remove(" << shownLabel(label) << "), updateData(0), close";
        break;
    case UpdateData:
        out << "session.updateData(" << number << ")" << readBack(flag);
        break;
    case UpdateDataChanged:
        out << "session.updateData(changed, " << number << "), every identifier written since the last report "
            << "point listed" << readBack(flag);
        break;
    case CloseAllData:
        out << "session.closeAllData()" << readBack(flag);
        break;
    case SetClose:
        // Here the label, not flag, decides: a non-empty one puts a remove before the close and
        // also announces the read-back.
        if (!label.empty())
            out << target << ".remove(" << shownLabel(label) << "); ";
        out << target << ".close()" << readBack(!label.empty());
        break;
    case ClearBuffers:
        out << "session.clearBuffers()";
        break;
    case CloseSession:
        // The read-back is part of the fixed text here; flag tells how the next session reports
        // errors.
        out << "session.close(); a fresh session reads the host back; the next session "
            << (flag ? "throws" : "collects messages");
        break;
    case TransportLoss:
        out << "the session's connection fails; session.close(); a fresh session reads the host back; the next "
            << "session " << (flag ? "throws" : "collects messages");
        break;
    }
    return out.str();
}

} // namespace E2e
